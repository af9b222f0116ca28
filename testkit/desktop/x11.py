#!/usr/bin/python3
"""Acts on a program's window under an X server the way a user's desktop
does, and reads it.

    x11.py close PID    asks the window to close (WM_DELETE_WINDOW), as a
                        window manager's close button does
    x11.py key PID      focuses the window and types Ctrl+Q (XTEST)
    x11.py keys PID STEP...
                        focuses the window and presses each step (XTEST):
                        a key or chord by its X names ("Tab", "shift+Tab",
                        "ctrl+shift+h", "Return", "Escape"), or "text:…",
                        whose characters are typed one by one
    x11.py focus PID    gives the window the keyboard focus
    x11.py blur PID     takes the keyboard focus from the window, as the user
                        turning to another window does
    x11.py focused PID  exits 0 when the window holds the keyboard focus, 3
                        when it does not
    x11.py look PID     prints the window as JSON: its size, title, class,
                        the size of its first icon, and how many of its
                        pixels show each colour
    x11.py pids TITLE   prints as JSON the PIDs of the top-level windows
                        with this title

The window is the viewable top-level one whose _NET_WM_PID is PID.  Exits 1
when there is none.
"""
import array
import json
import socket
import sys
from collections import Counter

from Xlib import X, XK, Xatom, display, error, protocol
from Xlib.ext import xtest
from Xlib.support import unix_connect


def abstract_socket(_name, _protocol, _host, number):
    """The server's abstract socket, as the phone's libxcb reaches it.  It
    belongs to this network namespace; the file socket of the same number may
    be another namespace's server (Xlib takes the file when there is one)."""
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(f'\0/tmp/.X11-unix/X{number}')
    return s


unix_connect.get_socket = abstract_socket


def top_level_windows(d):
    """The root's children and theirs: Qt puts the PID on its top-level
    window or on a frame around it."""
    for child in d.screen().root.query_tree().children:
        # A window may go while it is looked at (a program starting or
        # ending makes and drops some): it is not one of them.
        try:
            yield from [child] + child.query_tree().children
        except error.BadWindow:
            continue


def pid_of(d, window):
    prop = window.get_full_property(d.intern_atom('_NET_WM_PID'), X.AnyPropertyType)
    return prop.value[0] if prop else None


def find_window(d, pid):
    for window in top_level_windows(d):
        try:
            if pid_of(d, window) == pid and window.get_attributes().map_state == X.IsViewable:
                return window
        except error.BadWindow:
            continue
    return None


def title_of(d, window):
    name = window.get_full_property(d.intern_atom('_NET_WM_NAME'), d.intern_atom('UTF8_STRING'))
    if name:
        return name.value.decode('utf-8')
    return window.get_wm_name()


def close(d, window):
    protocols = d.intern_atom('WM_PROTOCOLS')
    delete = d.intern_atom('WM_DELETE_WINDOW')
    event = protocol.event.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)


def quit_key(d, window):
    window.set_input_focus(X.RevertToParent, X.CurrentTime)
    geometry = window.get_geometry()
    xtest.fake_input(d, X.MotionNotify, x=geometry.x + 10, y=geometry.y + 10)
    control = d.keysym_to_keycode(XK.string_to_keysym('Control_L'))
    q = d.keysym_to_keycode(XK.string_to_keysym('q'))
    for kind, code in ((X.KeyPress, control), (X.KeyPress, q), (X.KeyRelease, q), (X.KeyRelease, control)):
        xtest.fake_input(d, kind, code)


MODIFIERS = {'ctrl': 'Control_L', 'shift': 'Shift_L', 'alt': 'Alt_L'}
# Characters whose keysym is no name of their own.
CHARACTER_NAMES = {'.': 'period', '-': 'minus', '@': 'at', ':': 'colon', '#': 'numbersign', '*': 'asterisk',
                   '+': 'plus', ' ': 'space', '_': 'underscore', '/': 'slash'}


def tap(d, keysyms):
    """Holds the keys of `keysyms` down in order, then lets them go in reverse."""
    codes = [d.keysym_to_keycode(sym) for sym in keysyms]
    if not all(codes):
        raise SystemExit(f'no key for {keysyms}')
    for code in codes:
        xtest.fake_input(d, X.KeyPress, code)
    for code in reversed(codes):
        xtest.fake_input(d, X.KeyRelease, code)
    d.sync()


def keysym(name):
    sym = XK.string_to_keysym(name)
    if not sym:
        raise SystemExit(f'no keysym {name!r}')
    return sym


def type_character(d, character):
    sym = keysym(CHARACTER_NAMES.get(character, character))
    code = d.keysym_to_keycode(sym)
    # A character on the key's second level needs Shift.
    shifted = d.keycode_to_keysym(code, 0) != sym
    tap(d, ([keysym('Shift_L')] if shifted else []) + [sym])


def press_keys(d, window, steps):
    window.set_input_focus(X.RevertToParent, X.CurrentTime)
    for step in steps:
        if step.startswith('text:'):
            for character in step[len('text:'):]:
                type_character(d, character)
            continue
        *mods, key = step.split('+')
        tap(d, [keysym(MODIFIERS[m]) for m in mods] + [keysym(key)])


def focus(d, window):
    window.set_input_focus(X.RevertToParent, X.CurrentTime)


def blur(d, window):
    d.set_input_focus(X.NONE, X.RevertToNone, X.CurrentTime)
    # X ignores a request for the focus stamped earlier than the last change
    # of it, and a program stamps its requests with the time of the last
    # event it saw.  A property changed on its window tells it the time,
    # as a window manager's doings would.
    window.change_property(d.intern_atom('_ZX_TEST_TIME'), Xatom.CARDINAL, 32, [0])


def focused(d, window):
    focus = d.get_input_focus().focus
    held = focus not in (X.NONE, X.PointerRoot) and (focus.id == window.id or any(
        child.id == focus.id for child in window.query_tree().children))
    sys.exit(0 if held else 3)


def colours(d, window, width, height):
    """'#rrggbb' -> how many pixels show it (TrueColor, 32 bits a pixel, as
    Xvfb gives)."""
    image = window.get_image(0, 0, width, height, X.ZPixmap, 0xffffffff)
    visual_id = window.get_attributes().visual
    visual = next(v for depth in d.screen().allowed_depths for v in depth.visuals if v.visual_id == visual_id)
    bits = next(f.bits_per_pixel for f in d.display.info.pixmap_formats if f.depth == image.depth)
    if bits != 32:
        raise SystemExit(f'an image with {bits} bits a pixel')
    pixels = array.array('I', image.data)
    if (d.display.info.image_byte_order == X.LSBFirst) != (sys.byteorder == 'little'):
        pixels.byteswap()
    masks = (visual.red_mask, visual.green_mask, visual.blue_mask)
    shifts = [(m & -m).bit_length() - 1 for m in masks]

    def name(pixel):
        return '#' + ''.join(f'{(pixel & m) >> s:02x}' for m, s in zip(masks, shifts))

    return {name(pixel): count for pixel, count in Counter(pixels).items()}


def look(d, window):
    geometry = window.get_geometry()
    icon = window.get_full_property(d.intern_atom('_NET_WM_ICON'), X.AnyPropertyType)
    wm_class = window.get_wm_class()
    json.dump({
        'width': geometry.width,
        'height': geometry.height,
        'title': title_of(d, window),
        'class': list(wm_class) if wm_class else None,
        'icon': list(icon.value[:2]) if icon else None,
        'colours': colours(d, window, geometry.width, geometry.height),
    }, sys.stdout)


def pids(d, title):
    found = []
    for window in top_level_windows(d):
        try:
            if window.get_wm_class() and title_of(d, window) == title:
                found.append(pid_of(d, window))
        except error.BadWindow:
            continue
    json.dump(found, sys.stdout)


ACTIONS = {'close': close, 'key': quit_key, 'focus': focus, 'blur': blur, 'focused': focused, 'look': look}


def main():
    action, argument = sys.argv[1], sys.argv[2]
    d = display.Display()
    if action == 'pids':
        pids(d, argument)
        return 0
    window = find_window(d, int(argument))
    if window is None:
        print(f'no window of process {argument}', file=sys.stderr)
        return 1
    if action == 'keys':
        press_keys(d, window, sys.argv[3:])
    else:
        ACTIONS[action](d, window)
    d.sync()
    return 0


if __name__ == '__main__':
    sys.exit(main())
