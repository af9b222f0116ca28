"""What the test kit's D-Bus services share: their records to the driver, one
JSON object a line on standard output, and its commands, one JSON object a
line on standard input, run on the GLib main loop until the input closes."""

import json
import sys

from gi.repository import GLib


def say(record):
    sys.stdout.write(json.dumps(record) + '\n')
    sys.stdout.flush()


def serve(handle, on_close=None):
    """Says it is ready, then runs handle(request) for each command until the
    driver closes standard input (on_close() then, before the loop ends)."""
    loop = GLib.MainLoop()

    def command(source, condition):
        line = sys.stdin.readline()
        if not line:
            if on_close:
                on_close()
            loop.quit()
            return False
        handle(json.loads(line))
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    say({'ready': True})
    loop.run()
