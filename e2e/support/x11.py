#!/usr/bin/python3
"""Acts on the phone's window under an X server the way a user's desktop does.

    x11.py close PID   asks the window to close (WM_DELETE_WINDOW), as a
                       window manager's close button does
    x11.py key PID     focuses the window and types Ctrl+Q (XTEST)
    x11.py focus PID   gives the window the keyboard focus
    x11.py blur PID    takes the keyboard focus from the window, as the user
                       turning to another window does
    x11.py focused PID exits 0 when the window holds the keyboard focus, 3
                       when it does not

The window is the top-level one whose _NET_WM_PID is PID.  Exits 1 when
there is none.
"""
import sys

from Xlib import X, XK, Xatom, display, error, protocol
from Xlib.ext import xtest


def find_window(d, pid):
    pid_atom = d.intern_atom('_NET_WM_PID')
    for child in d.screen().root.query_tree().children:
        # Qt puts the PID on its top-level window or on a frame around it.
        # A window may go while it is looked at (a program starting or
        # ending makes and drops some): it is not the one.
        try:
            for window in [child] + child.query_tree().children:
                prop = window.get_full_property(pid_atom, X.AnyPropertyType)
                if prop and prop.value[0] == pid and window.get_attributes().map_state == X.IsViewable:
                    return window
        except error.BadWindow:
            continue
    return None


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


def main():
    action, pid = sys.argv[1], int(sys.argv[2])
    d = display.Display()
    window = find_window(d, pid)
    if window is None:
        print(f'no window of process {pid}', file=sys.stderr)
        return 1
    {'close': close, 'key': quit_key, 'focus': focus, 'blur': blur, 'focused': focused}[action](d, window)
    d.sync()
    return 0


if __name__ == '__main__':
    sys.exit(main())
