"""What a screen reader meets over AT-SPI, on the accessibility bus of the
session bus in DBUS_SESSION_BUS_ADDRESS: every notification an application
shows (the "showing" state turning on for an object of the role
notification, the event Orca speaks a notification on) is recorded as
{"notification": {"name", "pid"}}; the command {"find": {"pid", "role",
"name"}} walks that process's tree and answers {"found": [...]}, each
object with its role, name, the names of its labels and its key shortcuts
(the web engine's "keyshortcuts" attribute)."""

import os
import sys

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from line_commands import say, serve  # noqa: E402

# A page's tree is a few hundred objects; more means a loop.
MAX_OBJECTS = 20000


def application_of(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def labels_of(node):
    names = []
    try:
        for relation in node.get_relation_set() or []:
            if relation.get_relation_type() != Atspi.RelationType.LABELLED_BY:
                continue
            for j in range(relation.get_n_targets()):
                names.append(relation.get_target(j).get_name())
    except Exception:
        pass
    return names


def shortcut_of(node):
    """The page's keyboard shortcut: the "keyshortcuts" attribute where the
    bridge passes the page's attributes on, else the first action's key."""
    try:
        shortcut = (node.get_attributes() or {}).get('keyshortcuts', '')
        if not shortcut and node.get_n_actions() > 0:
            shortcut = node.get_key_binding(0) or ''
        return shortcut
    except Exception:
        return ''


def describe(node):
    return {
        'role': node.get_role_name(),
        'name': node.get_name(),
        'labels': labels_of(node),
        'shortcut': shortcut_of(node),
    }


def find(pid, role, name):
    app = application_of(pid)
    if app is None:
        return []
    found = []
    stack = [app]
    seen = 0
    while stack and seen < MAX_OBJECTS:
        node = stack.pop()
        seen += 1
        try:
            if node.get_role_name() == role and (name is None or node.get_name() == name):
                found.append(describe(node))
            count = node.get_child_count()
            stack.extend(c for c in (node.get_child_at_index(i) for i in range(count)) if c is not None)
        except Exception:
            continue
    return found


def shown(event):
    if not event.detail1:
        return
    try:
        source = event.source
        if source.get_role() != Atspi.Role.NOTIFICATION:
            return
        say({'notification': {'name': source.get_name(), 'pid': source.get_process_id()}})
    except Exception as e:
        say({'error': str(e)})


def handle(request):
    query = request.get('find')
    if query is not None:
        say({'found': find(query['pid'], query['role'], query.get('name'))})


Atspi.init()
listener = Atspi.EventListener.new(shown)
listener.register('object:state-changed:showing')
serve(handle)
