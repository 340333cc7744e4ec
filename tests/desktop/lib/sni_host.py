#!/usr/bin/python3
"""A small StatusNotifierWatcher and host for the desktop tests, on the session
bus named by DBUS_SESSION_BUS_ADDRESS.

  sni_host.py watch LOG        own org.kde.StatusNotifierWatcher; append each
                               registered service to LOG, one per line
  sni_host.py props SERVICE    print the item's properties as JSON
  sni_host.py activate SERVICE the host's primary click (Activate(0, 0))
  sni_host.py layout SERVICE   print the menu's entries as JSON [{id, label}]
  sni_host.py click SERVICE ID the host's click on menu entry ID (Event)
  sni_host.py portal LOG       serve org.freedesktop.portal.Desktop with the
                               GlobalShortcuts interface: bind what is asked,
                               append "bound <id> <trigger>" to LOG, and press
                               the shortcut (Activated) on SIGUSR1
  sni_host.py notifications LOG
                               serve org.freedesktop.Notifications: append
                               each Notify call to LOG as one JSON line
                               {app, summary, body}
"""
import json
import sys

import gi

gi.require_version('Gio', '2.0')
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>
"""


def watch(log):
    items = []
    loop = GLib.MainLoop()
    info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method == 'RegisterStatusNotifierItem':
            service = params.unpack()[0]
            # A path alone means the caller's own name.
            if service.startswith('/'):
                service = sender
            items.append(service)
            with open(log, 'a', encoding='utf-8') as out:
                out.write(service + '\n')
            invocation.return_value(None)
            connection.emit_signal(None, path, interface, 'StatusNotifierItemRegistered',
                                   GLib.Variant('(s)', (service,)))
        else:
            invocation.return_value(None)

    def on_get(connection, sender, path, interface, name):
        if name == 'RegisteredStatusNotifierItems':
            return GLib.Variant('as', items)
        if name == 'IsStatusNotifierHostRegistered':
            return GLib.Variant('b', True)
        return GLib.Variant('i', 0)

    def on_bus(connection, name):
        connection.register_object('/StatusNotifierWatcher', info, on_call, on_get, None)

    def on_lost(connection, name):
        sys.stderr.write('cannot own ' + name + '\n')
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, 'org.kde.StatusNotifierWatcher', Gio.BusNameOwnerFlags.NONE,
                     on_bus, None, on_lost)
    loop.run()


PORTAL_XML = """
<node>
  <interface name="org.freedesktop.portal.GlobalShortcuts">
    <method name="CreateSession">
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" direction="in"/><arg type="a(sa{sv})" direction="in"/>
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>
    </method>
    <signal name="Activated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <signal name="Deactivated"><arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{sv}"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""


def portal(log):
    import signal
    loop = GLib.MainLoop()
    info = Gio.DBusNodeInfo.new_for_xml(PORTAL_XML).interfaces[0]
    bound = []
    state = {}

    def respond(connection, sender, token, results):
        path = '/org/freedesktop/portal/desktop/request/%s/%s' % (sender[1:].replace('.', '_'), token)

        def later():
            connection.emit_signal(sender, path, 'org.freedesktop.portal.Request', 'Response',
                                   GLib.Variant('(ua{sv})', (0, results)))
            return False
        GLib.timeout_add(50, later)
        return path

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method == 'CreateSession':
            options = params.unpack()[0]
            session = '/org/freedesktop/portal/desktop/session/%s/%s' % (
                sender[1:].replace('.', '_'), options['session_handle_token'])
            state['session'] = session
            state['sender'] = sender
            request = respond(connection, sender, options['handle_token'],
                              {'session_handle': GLib.Variant('s', session)})
            invocation.return_value(GLib.Variant('(o)', (request,)))
        elif method == 'BindShortcuts':
            session, shortcuts, _parent, options = params.unpack()
            for (sid, props) in shortcuts:
                bound.append(sid)
                with open(log, 'a', encoding='utf-8') as out:
                    out.write('bound %s %s\n' % (sid, props.get('preferred_trigger', '')))
            request = respond(connection, sender, options['handle_token'], {})
            invocation.return_value(GLib.Variant('(o)', (request,)))

    def on_get(connection, sender, path, interface, name):
        return GLib.Variant('u', 1)

    def press():
        if 'session' in state and bound:
            for member in ('Activated', 'Deactivated'):
                state['connection'].emit_signal(
                    state['sender'], '/org/freedesktop/portal/desktop', 'org.freedesktop.portal.GlobalShortcuts',
                    member, GLib.Variant('(osta{sv})', (state['session'], bound[0], 0, {})))
        return True

    def on_bus(connection, name):
        state['connection'] = connection
        connection.register_object('/org/freedesktop/portal/desktop', info, on_call, on_get, None)

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, press)
    Gio.bus_own_name(Gio.BusType.SESSION, 'org.freedesktop.portal.Desktop', Gio.BusNameOwnerFlags.NONE,
                     on_bus, None, lambda c, n: loop.quit())
    loop.run()


NOTIFICATIONS_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""


def notifications(log):
    loop = GLib.MainLoop()
    info = Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS_XML).interfaces[0]
    count = [0]

    def on_call(connection, sender, path, interface, method, params, invocation):
        if method == 'Notify':
            app, _replaces, _icon, summary, body, _actions, _hints, _timeout = params.unpack()
            with open(log, 'a', encoding='utf-8') as out:
                out.write(json.dumps({'app': app, 'summary': summary, 'body': body}, ensure_ascii=False) + '\n')
            count[0] += 1
            invocation.return_value(GLib.Variant('(u)', (count[0],)))
        elif method == 'GetCapabilities':
            invocation.return_value(GLib.Variant('(as)', (['body'],)))
        elif method == 'GetServerInformation':
            invocation.return_value(GLib.Variant('(ssss)', ('test', 'quillmere', '1', '1.2')))
        else:
            invocation.return_value(None)

    def on_bus(connection, name):
        connection.register_object('/org/freedesktop/Notifications', info, on_call, None, None)

    Gio.bus_own_name(Gio.BusType.SESSION, 'org.freedesktop.Notifications', Gio.BusNameOwnerFlags.NONE,
                     on_bus, None, lambda c, n: loop.quit())
    loop.run()


def call(service, path, interface, method, args, reply_type=None):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    return bus.call_sync(service, path, interface, method, args,
                         GLib.VariantType.new(reply_type) if reply_type else None,
                         Gio.DBusCallFlags.NONE, 5000, None)


def props(service):
    reply = call(service, '/StatusNotifierItem', 'org.freedesktop.DBus.Properties', 'GetAll',
                 GLib.Variant('(s)', ('org.kde.StatusNotifierItem',)), '(a{sv})')
    values = reply.unpack()[0]
    pixmaps = values.get('IconPixmap', [])
    out = {k: v for k, v in values.items() if k not in ('IconPixmap', 'ToolTip', 'OverlayIconPixmap',
                                                          'AttentionIconPixmap')}
    out['IconPixmap'] = [{'width': w, 'height': h, 'bytes': len(data), 'alpha0': data[0] if data else None}
                         for (w, h, data) in pixmaps]
    tip = values.get('ToolTip')
    out['ToolTip'] = {'title': tip[2], 'text': tip[3]} if tip else None
    print(json.dumps(out, ensure_ascii=False))


def menu_path(service):
    reply = call(service, '/StatusNotifierItem', 'org.freedesktop.DBus.Properties', 'Get',
                 GLib.Variant('(ss)', ('org.kde.StatusNotifierItem', 'Menu')), '(v)')
    return reply.unpack()[0]


def layout(service):
    reply = call(service, menu_path(service), 'com.canonical.dbusmenu', 'GetLayout',
                 GLib.Variant('(iias)', (0, -1, [])), '(u(ia{sv}av))')
    _revision, (_root, _props, children) = reply.unpack()
    print(json.dumps([{'id': cid, 'label': cprops.get('label')} for (cid, cprops, _c) in children],
                     ensure_ascii=False))


def main():
    command = sys.argv[1]
    if command == 'watch':
        watch(sys.argv[2])
    elif command == 'portal':
        portal(sys.argv[2])
    elif command == 'notifications':
        notifications(sys.argv[2])
    elif command == 'props':
        props(sys.argv[2])
    elif command == 'activate':
        call(sys.argv[2], '/StatusNotifierItem', 'org.kde.StatusNotifierItem', 'Activate',
             GLib.Variant('(ii)', (0, 0)))
    elif command == 'layout':
        layout(sys.argv[2])
    elif command == 'click':
        call(sys.argv[2], menu_path(sys.argv[2]), 'com.canonical.dbusmenu', 'Event',
             GLib.Variant('(isvu)', (int(sys.argv[3]), 'clicked', GLib.Variant('i', 0), 0)))
    else:
        sys.exit('unknown command: ' + command)


if __name__ == '__main__':
    main()
