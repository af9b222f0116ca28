#include "gio_types.h"

#include <gio/gfiledescriptorbased.h>
#include <gio/gio.h>
#include <gio/gunixconnection.h>
#include <gio/gunixcredentialsmessage.h>
#include <gio/gunixsocketaddress.h>

#include <initializer_list>

namespace zx {

void makeGioTypes() {
    // What the two stacks register on their first use (traced with a break on
    // g_type_register_static): each type that adds an interface as it is
    // registered takes the class lock, so none of them may be made late.
    // Making one also makes its parents and interfaces.
    const GType types[] = {
        // Tasks and cancellation, used by every asynchronous call.
        G_TYPE_TASK, G_TYPE_SIMPLE_ASYNC_RESULT, G_TYPE_CANCELLABLE,
        // The bus connection and the proxies on it (libsecret's service, the
        // network monitors' NetworkManager and portal proxies).
        G_TYPE_DBUS_CONNECTION, G_TYPE_DBUS_PROXY, G_TYPE_DBUS_MESSAGE, G_TYPE_DBUS_AUTH_OBSERVER,
        G_TYPE_DBUS_METHOD_INVOCATION, G_TYPE_DBUS_OBJECT_PROXY, G_TYPE_DBUS_OBJECT_MANAGER_CLIENT,
        G_TYPE_DBUS_INTERFACE_INFO, G_TYPE_BUS_TYPE, G_TYPE_DBUS_PROXY_FLAGS, G_TYPE_DBUS_CONNECTION_FLAGS,
        G_TYPE_DBUS_CAPABILITY_FLAGS, G_TYPE_CREDENTIALS,
        // The bus's transport, made by GDBus's worker threads.  Left to them:
        // GDBus's private types, which no other thread's class refers to.
        G_TYPE_SOCKET, G_TYPE_SOCKET_CLIENT, G_TYPE_SOCKET_CONNECTION, G_TYPE_UNIX_CONNECTION, G_TYPE_TCP_CONNECTION,
        G_TYPE_UNIX_SOCKET_ADDRESS, G_TYPE_INET_SOCKET_ADDRESS, G_TYPE_PROXY_ADDRESS, G_TYPE_SOCKET_CONTROL_MESSAGE,
        G_TYPE_UNIX_CREDENTIALS_MESSAGE, G_TYPE_MEMORY_INPUT_STREAM, G_TYPE_DATA_INPUT_STREAM,
        G_TYPE_DATA_OUTPUT_STREAM, G_TYPE_BUFFERED_INPUT_STREAM, G_TYPE_POLLABLE_OUTPUT_STREAM,
        G_TYPE_FILE_DESCRIPTOR_BASED, G_TYPE_SOCKET_ADDRESS_ENUMERATOR, G_TYPE_SOCKET_CLIENT_EVENT,
        G_TYPE_TLS_CERTIFICATE_FLAGS, G_TYPE_UNIX_SOCKET_ADDRESS_TYPE, G_TYPE_DATA_STREAM_BYTE_ORDER,
        G_TYPE_DATA_STREAM_NEWLINE_TYPE, G_TYPE_BYTE_ARRAY,
        // The network monitor and the addresses it reports.
        G_TYPE_NETWORK_MONITOR, G_TYPE_INET_ADDRESS, G_TYPE_INET_ADDRESS_MASK, G_TYPE_NETWORK_ADDRESS,
        G_TYPE_NETWORK_SERVICE, G_TYPE_PROXY_RESOLVER,
    };
    for (GType type : types) g_type_ensure(type);
    // Their classes too: a class is initialised under the class lock, which
    // is what the other thread's registration waits for.  Kept: a static
    // type's class lives as long as the program anyway.
    for (GType type : {G_TYPE_DBUS_CONNECTION, G_TYPE_DBUS_PROXY}) g_type_class_ref(type);
}

}  // namespace zx
