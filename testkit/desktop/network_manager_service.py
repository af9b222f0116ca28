#!/usr/bin/python3
"""NetworkManager for the tests, on the bus at DBUS_SYSTEM_BUS_ADDRESS.

    network_manager_service.py STATE CONNECTIVITY TRANSPORT

Owns org.freedesktop.NetworkManager with what a client reads of it: the
manager's State, Connectivity, PrimaryConnection, PrimaryConnectionType and
Metered; one active connection per transport, whose Devices name one device
with its DeviceType.  TRANSPORT is ethernet, wifi, bluetooth, cellular or
none (no primary connection).  Writes one JSON line to standard output:
    {"ready": true}                          the name is owned
    {"changed": {property: value}}           PropertiesChanged was sent
and reads one JSON line per command from standard input:
    {"State": n, "Connectivity": n, "transport": t}   any of them: the new
                                                      values, announced in one
                                                      PropertiesChanged
Ends when its standard input closes.
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop

from line_commands import say, serve

NAME = 'org.freedesktop.NetworkManager'
PATH = '/org/freedesktop/NetworkManager'
PROPERTIES = 'org.freedesktop.DBus.Properties'

# transport -> (NMDeviceType, connection type)
TRANSPORTS = {
    'ethernet': (1, '802-3-ethernet'),
    'wifi': (2, '802-11-wireless'),
    'bluetooth': (5, 'bluetooth'),
    'cellular': (8, 'gsm'),
}




class Properties(dbus.service.Object):
    """An object with one interface's properties, readable as a client's
    introspection expects them."""

    def __init__(self, bus, path, interface, values):
        super().__init__(bus, path)
        self.interface = interface
        self.values = values  # name -> dbus-typed value

    @dbus.service.method(PROPERTIES, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        return self.values[name]

    @dbus.service.method(PROPERTIES, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return dbus.Dictionary(self.values if interface == self.interface else {}, signature='sv')

    @dbus.service.signal(PROPERTIES, signature='sa{sv}as')
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    @dbus.service.method(dbus.INTROSPECTABLE_IFACE, in_signature='', out_signature='s')
    def Introspect(self):
        properties = ''.join(f'<property name="{name}" type="{signature_of(value)}" access="read"/>'
                             for name, value in self.values.items())
        return ('<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN" '
                '"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">'
                f'<node><interface name="{self.interface}">{properties}</interface>'
                f'<interface name="{PROPERTIES}">'
                '<method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/>'
                '<arg type="v" direction="out"/></method>'
                '<method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>'
                '<signal name="PropertiesChanged"><arg type="s"/><arg type="a{sv}"/><arg type="as"/></signal>'
                '</interface></node>')


def signature_of(value):
    if isinstance(value, dbus.Array):
        return 'a' + value.signature
    for kind, signature in ((dbus.ObjectPath, 'o'), (dbus.UInt32, 'u'), (dbus.String, 's'), (dbus.Boolean, 'b')):
        if isinstance(value, kind):
            return signature
    raise TypeError(f'no signature for {value!r}')


def primary(transport):
    if transport == 'none':
        return {'PrimaryConnection': dbus.ObjectPath('/'), 'PrimaryConnectionType': dbus.String('')}
    return {'PrimaryConnection': dbus.ObjectPath(f'{PATH}/ActiveConnection/{transport}'),
            'PrimaryConnectionType': dbus.String(TRANSPORTS[transport][1])}


def main():
    state, connectivity, transport = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SystemBus()
    kept = []
    for name, (device_type, connection_type) in TRANSPORTS.items():
        device = f'{PATH}/Devices/{name}'
        kept.append(Properties(bus, device, NAME + '.Device',
                               {'DeviceType': dbus.UInt32(device_type), 'Metered': dbus.UInt32(4)}))
        kept.append(Properties(bus, f'{PATH}/ActiveConnection/{name}', NAME + '.Connection.Active',
                               {'Devices': dbus.Array([dbus.ObjectPath(device)], signature='o'),
                                'Type': dbus.String(connection_type)}))
    manager = Properties(bus, PATH, NAME, {'State': dbus.UInt32(state), 'Connectivity': dbus.UInt32(connectivity),
                                           'Metered': dbus.UInt32(4), **primary(transport)})
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)  # fails if another owns it

    def command(request):
        changed = {key: dbus.UInt32(request[key]) for key in ('State', 'Connectivity') if key in request}
        if 'transport' in request:
            changed.update(primary(request['transport']))
        manager.values.update(changed)
        manager.PropertiesChanged(NAME, dbus.Dictionary(changed, signature='sv'), dbus.Array([], signature='s'))
        say({'changed': {key: (str(value) if isinstance(value, str) else int(value)) for key, value in changed.items()}})

    serve(command)
    del name, kept


if __name__ == '__main__':
    main()
