#!/usr/bin/python3
"""logind's sleep for the tests, on the bus at DBUS_SYSTEM_BUS_ADDRESS.

    logind_service.py

Owns org.freedesktop.login1 and answers Inhibit as logind does: the caller
gets one end of a pipe, and its lock is held until it closes that end.
Writes one JSON line to standard output for each event:
    {"ready": true}                              the name is owned
    {"inhibit": {id, what, who, why, mode, pid}} a lock was taken by process pid
    {"released": id, "ms": n}                    its holder closed it, n ms after
                                                 the last PrepareForSleep
    {"slept": {"waited_ms": n, "held": [id]}}    the system went to sleep, after
                                                 waiting n ms for the delay locks;
                                                 held: the ones still open then
    {"woke": true}                               PrepareForSleep(false) was sent
and reads one JSON line per command from standard input:
    {"sleep": {"freeze": [pid], "max_delay_ms": n}}
        PrepareForSleep(true); once every delay lock is closed (or after n ms,
        logind's InhibitDelayMaxSec) the processes are stopped (SIGSTOP), as
        a suspended machine stops them
    {"wake": true}
        the stopped processes go on (SIGCONT), then PrepareForSleep(false)
Ends when its standard input closes.
"""
import os
import signal
import time

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

from line_commands import say, serve

NAME = 'org.freedesktop.login1'
PATH = '/org/freedesktop/login1'
MANAGER = 'org.freedesktop.login1.Manager'




def now_ms():
    return time.monotonic() * 1000


class Manager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus
        self.locks = {}  # id -> (read end, mode)
        self.last_id = 0
        self.prepared_at = None
        self.sleep = None  # the sleep waiting for its delay locks: {freeze, timer}
        self.frozen = []

    @dbus.service.method(MANAGER, in_signature='ssss', out_signature='h', sender_keyword='sender')
    def Inhibit(self, what, who, why, mode, sender=None):
        read_end, write_end = os.pipe()
        self.last_id += 1
        lock = self.last_id
        self.locks[lock] = (read_end, str(mode))
        daemon = self.bus.get_object('org.freedesktop.DBus', '/org/freedesktop/DBus', introspect=False)
        pid = daemon.GetConnectionUnixProcessID(sender, dbus_interface='org.freedesktop.DBus')
        say({'inhibit': {'id': lock, 'what': str(what), 'who': str(who), 'why': str(why), 'mode': str(mode),
                         'pid': int(pid)}})
        GLib.io_add_watch(read_end, GLib.IO_HUP | GLib.IO_ERR | GLib.IO_IN, self.closed, lock)
        handed = dbus.types.UnixFd(write_end)  # a copy of its own
        os.close(write_end)
        return handed

    def closed(self, fd, condition, lock):
        os.close(self.locks.pop(lock)[0])
        since = None if self.prepared_at is None else round(now_ms() - self.prepared_at)
        say({'released': lock, 'ms': since})
        if self.sleep and not self.delaying():
            self.go_to_sleep()
        return False

    def delaying(self):
        return [lock for lock, (_, mode) in self.locks.items() if mode == 'delay']

    @dbus.service.signal(MANAGER, signature='b')
    def PrepareForSleep(self, start):
        pass

    def begin_sleep(self, freeze, max_delay_ms):
        self.prepared_at = now_ms()
        self.sleep = {'freeze': freeze}
        self.PrepareForSleep(True)
        if not self.delaying():
            GLib.idle_add(self.go_to_sleep)
        else:
            self.sleep['timer'] = GLib.timeout_add(max_delay_ms, self.go_to_sleep)

    def go_to_sleep(self):
        if not self.sleep:
            return False
        if 'timer' in self.sleep:
            GLib.source_remove(self.sleep['timer'])
        freeze, self.sleep = self.sleep['freeze'], None
        for pid in freeze:
            try:
                os.kill(pid, signal.SIGSTOP)
                self.frozen.append(pid)
            except ProcessLookupError:
                pass
        say({'slept': {'waited_ms': round(now_ms() - self.prepared_at), 'held': self.delaying()}})
        return False

    def thaw(self):
        for pid in self.frozen:
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
        self.frozen = []

    def wake(self):
        self.thaw()
        self.PrepareForSleep(False)
        say({'woke': True})


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    manager = Manager(bus)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)  # fails if another owns it

    def command(request):
        if 'sleep' in request:
            manager.begin_sleep(request['sleep'].get('freeze', []), request['sleep'].get('max_delay_ms', 5000))
        elif 'wake' in request:
            manager.wake()

    serve(command, on_close=manager.thaw)  # nothing stays stopped
    del name


if __name__ == '__main__':
    main()
