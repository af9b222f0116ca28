#!/usr/bin/python3
"""A desktop tray for the tests, on the session bus: a StatusNotifierWatcher.

    tray_watcher.py

Owns org.kde.StatusNotifierWatcher and answers as a desktop's tray does
(a host is registered).  Writes one JSON line to standard output for each
event:
    {"ready": true}                              the name is owned
    {"registered": {"service": s, "path": p, "pid": n}}
                                                 an item registered, by the
                                                 process n
    {"unregistered": s}                          an item's service went away
    {"reply": n, "value": v} / {"reply": n, "error": text}
and reads one JSON line per command from standard input, each acting on the
item at {"service", "path"}:
    {"id": n, "do": "properties", ...}           its properties: ToolTip as
                                                 {icon, title, text},
                                                 IconPixmap as [{width,
                                                 height, argb (base64)}]
    {"id": n, "do": "activate", ...}             a left click on it
    {"id": n, "do": "menu", ...}                 its menu's items: [{id,
                                                 label, toggle_type,
                                                 toggle_state, type}]
    {"id": n, "do": "click", "label": l, ...}    the menu item labelled l chosen
Every call to an item is asynchronous: the phone may be calling the watcher
meanwhile.  Ends when its standard input closes.
"""
import base64

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop

from line_commands import say, serve

NAME = 'org.kde.StatusNotifierWatcher'
PATH = '/StatusNotifierWatcher'
PROPERTIES = 'org.freedesktop.DBus.Properties'
ITEM = 'org.kde.StatusNotifierItem'
MENU = 'com.canonical.dbusmenu'

# Qt reads the watcher's properties through an interface built from this.
INTROSPECTION = '''<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg type="s" direction="out"/></method>
  </interface>
</node>
'''




def plain(value):
    """A D-Bus value as JSON: byte arrays as base64, structs as lists."""
    if isinstance(value, (bytes, bytearray)):
        return base64.b64encode(bytes(value)).decode()
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, bool):
        return bool(value)
    if isinstance(value, int):
        return int(value)
    return str(value)


class Watcher(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.items = []  # "service/path"

    @dbus.service.method(NAME, in_signature='s', out_signature='', sender_keyword='sender')
    def RegisterStatusNotifierItem(self, service, sender=None):
        # An item names its service, or only its path on the caller's.
        path = '/StatusNotifierItem'
        if service.startswith('/'):
            service, path = sender, service
        self.items.append(service + path)
        # The bus daemon answers at once, never waiting on an item.
        daemon = self.connection.get_object('org.freedesktop.DBus', '/org/freedesktop/DBus', introspect=False)
        pid = daemon.GetConnectionUnixProcessID(service, dbus_interface='org.freedesktop.DBus')
        say({'registered': {'service': str(service), 'path': str(path), 'pid': int(pid)}})
        self.StatusNotifierItemRegistered(service + path)

    @dbus.service.method(NAME, in_signature='s', out_signature='')
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(NAME, signature='s')
    def StatusNotifierItemRegistered(self, item):
        pass

    @dbus.service.signal(NAME, signature='s')
    def StatusNotifierItemUnregistered(self, item):
        pass

    @dbus.service.signal(NAME, signature='')
    def StatusNotifierHostRegistered(self):
        pass

    def properties(self):
        return {
            'RegisteredStatusNotifierItems': dbus.Array(self.items, signature='s'),
            'IsStatusNotifierHostRegistered': dbus.Boolean(True),
            'ProtocolVersion': dbus.Int32(0),
        }

    @dbus.service.method(PROPERTIES, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        return self.properties()[name]

    @dbus.service.method(PROPERTIES, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return self.properties()

    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, in_signature='', out_signature='s')
    def Introspect(self):
        return INTROSPECTION

    def forget(self, service):
        gone = [item for item in self.items if item.startswith(service + '/')]
        for item in gone:
            self.items.remove(item)
            self.StatusNotifierItemUnregistered(item)
        if gone:
            say({'unregistered': service})


def menu_items(layout):
    """The menu's items, depth first, from GetLayout's (id, properties, children)."""
    ident, props, children = layout
    items = [] if ident == 0 else [{
        'id': int(ident),
        'label': str(props.get('label', '')),
        'type': str(props.get('type', 'standard')),
        'toggle_type': str(props.get('toggle-type', '')),
        'toggle_state': int(props.get('toggle-state', -1)),
        'enabled': bool(props.get('enabled', True)),
        'visible': bool(props.get('visible', True)),
    }]
    for child in children:
        items += menu_items(child)
    return items


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    watcher = Watcher(bus)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)  # fails if another owns it

    def owner_changed(service, old, new):
        if not new:
            watcher.forget(str(service))

    bus.add_signal_receiver(owner_changed, 'NameOwnerChanged', 'org.freedesktop.DBus', 'org.freedesktop.DBus',
                            '/org/freedesktop/DBus')

    def run(request):
        ident = request['id']
        answer = lambda value: say({'reply': ident, 'value': plain(value)})
        fail = lambda e: say({'reply': ident, 'error': str(e)})
        item = bus.get_object(request['service'], request['path'], introspect=False)
        what = request['do']

        def with_menu(then):
            def got(menu_path):
                menu = bus.get_object(request['service'], menu_path, introspect=False)
                menu.GetLayout(0, -1, dbus.Array([], signature='s'), dbus_interface=MENU, signature='iias',
                               reply_handler=lambda revision, layout: then(menu, menu_items(layout)),
                               error_handler=fail)
            item.Get(ITEM, 'Menu', dbus_interface=PROPERTIES, reply_handler=got, error_handler=fail)

        if what == 'properties':
            def got(properties):
                result = plain(properties)
                tip = properties.get('ToolTip')
                if tip is not None:
                    result['ToolTip'] = {'icon': str(tip[0]), 'title': str(tip[2]), 'text': str(tip[3])}
                result['IconPixmap'] = [{'width': int(w), 'height': int(h), 'argb': plain(data)}
                                        for w, h, data in properties.get('IconPixmap', [])]
                answer(result)
            item.GetAll(ITEM, dbus_interface=PROPERTIES, byte_arrays=True, reply_handler=got, error_handler=fail)
        elif what == 'activate':
            item.Activate(0, 0, dbus_interface=ITEM, signature='ii', reply_handler=lambda: answer(None),
                          error_handler=fail)
        elif what == 'menu':
            with_menu(lambda menu, items: answer(items))
        elif what == 'click':
            def click(menu, items):
                found = [i for i in items if i['label'] == request['label']]
                if not found:
                    fail('no menu item labelled %r in %r' % (request['label'], [i['label'] for i in items]))
                    return
                menu.Event(found[0]['id'], 'clicked', dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                           dbus_interface=MENU, signature='isvu', reply_handler=lambda: answer(None),
                           error_handler=fail)
            with_menu(click)
        else:
            fail('unknown command ' + what)

    serve(run)
    del name


if __name__ == '__main__':
    main()
