#!/usr/bin/python3
"""A desktop notification service for the tests, on the session bus.

    notification_service.py CAPABILITY...

Owns org.freedesktop.Notifications and answers as a notification server
does (GetCapabilities answers the arguments).  Writes one JSON line to
standard output for each event:
    {"ready": true}                       the name is owned
    {"notify": {id, app_name, replaces_id, app_icon, summary, body, actions,
                hints, hint_types, expire_timeout}}
    {"close": id}                         CloseNotification was called
and reads one JSON line per command from standard input:
    {"invoke": id, "action": key}         the user chose an action
Ends when its standard input closes.
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop

from line_commands import say, serve

NAME = 'org.freedesktop.Notifications'
PATH = '/org/freedesktop/Notifications'




class Notifications(dbus.service.Object):
    def __init__(self, bus, capabilities):
        super().__init__(bus, PATH)
        self.capabilities = capabilities
        self.last_id = 0

    @dbus.service.method(NAME, in_signature='', out_signature='as')
    def GetCapabilities(self):
        return self.capabilities

    @dbus.service.method(NAME, in_signature='', out_signature='ssss')
    def GetServerInformation(self):
        return ('zirvex-test-notifications', 'zirvex', '1', '1.2')

    @dbus.service.method(NAME, in_signature='susssasa{sv}i', out_signature='u')
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        if replaces_id:
            nid = int(replaces_id)
        else:
            self.last_id += 1
            nid = self.last_id
        say({'notify': {
            'id': nid, 'app_name': app_name, 'replaces_id': int(replaces_id), 'app_icon': app_icon,
            'summary': summary, 'body': body, 'actions': [str(a) for a in actions],
            'hints': {str(k): (int(v) if isinstance(v, int) else str(v)) for k, v in hints.items()},
            'hint_types': {str(k): type(v).__name__ for k, v in hints.items()},
            'expire_timeout': int(expire_timeout),
        }})
        return dbus.UInt32(nid)

    @dbus.service.method(NAME, in_signature='u', out_signature='')
    def CloseNotification(self, nid):
        say({'close': int(nid)})
        self.NotificationClosed(nid, 3)

    @dbus.service.signal(NAME, signature='us')
    def ActionInvoked(self, nid, action):
        pass

    @dbus.service.signal(NAME, signature='uu')
    def NotificationClosed(self, nid, reason):
        pass


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    service = Notifications(bus, sys.argv[1:])
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)  # fails if another owns it

    def command(request):
        if 'invoke' in request:
            service.ActionInvoked(dbus.UInt32(request['invoke']), request['action'])
            # A server closes a notification whose action was chosen.
            service.NotificationClosed(dbus.UInt32(request['invoke']), dbus.UInt32(2))

    serve(command)
    del name


if __name__ == '__main__':
    main()
