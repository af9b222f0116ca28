#!/usr/bin/python3
"""Acts on the phone's window under an X server the way a user's desktop does.

    x11.py close PID   asks the window to close (WM_DELETE_WINDOW), as a
                       window manager's close button does
    x11.py key PID     focuses the window and types Ctrl+Q (XTEST)

The window is the top-level one whose _NET_WM_PID is PID.  Exits 1 when
there is none.
"""
import sys

from Xlib import X, XK, display, protocol
from Xlib.ext import xtest


def find_window(d, pid):
    pid_atom = d.intern_atom('_NET_WM_PID')
    for child in d.screen().root.query_tree().children:
        # Qt puts the PID on its top-level window or on a frame around it.
        for window in [child] + child.query_tree().children:
            prop = window.get_full_property(pid_atom, X.AnyPropertyType)
            if prop and prop.value[0] == pid and window.get_attributes().map_state == X.IsViewable:
                return window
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


def main():
    action, pid = sys.argv[1], int(sys.argv[2])
    d = display.Display()
    window = find_window(d, pid)
    if window is None:
        print(f'no window of process {pid}', file=sys.stderr)
        return 1
    {'close': close, 'key': quit_key}[action](d, window)
    d.sync()
    return 0


if __name__ == '__main__':
    sys.exit(main())
