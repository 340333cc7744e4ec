/*
 * Puts the tray icon on the session bus as a StatusNotifierItem object, with its menu exported
 * beside it, and keeps it registered with the StatusNotifierWatcher. create builds the item and
 * export_objects registers the object, starts the menu, claims a well-known name and watches the
 * watcher's name. Every appearance of the watcher leads to register_with_watcher, and every loss
 * to set_hosted(false), so the owner hears only real changes in whether a host shows the icon.
 * Hosts then read properties through on_get_property and send clicks through on_method_call, which
 * turns them into TrayEvents for the handler.
 */
#include "shell/gtk/status_notifier.hpp"

#include <unistd.h>

#include <cstdio>

#include "shell/gtk/gobject_ptr.hpp"

namespace shell::gtk {
namespace {

// The object path is also what hosts look up under the registered service name.
constexpr const char* item_path = "/StatusNotifierItem";
// The Menu property hands this path to hosts, so it must match the path the DbusMenu is exported
// on.
constexpr const char* menu_path = "/MenuBar";
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";

// Parsed in export_objects; only its first interface is registered, so the item interface must
// stay the first and only one.
constexpr const char* interface_xml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="ContextMenu"><arg type="i" name="x" direction="in"/><arg type="i" name="y" direction="in"/></method>
    <method name="Activate"><arg type="i" name="x" direction="in"/><arg type="i" name="y" direction="in"/></method>
    <method name="SecondaryActivate"><arg type="i" name="x" direction="in"/><arg type="i" name="y" direction="in"/></method>
    <method name="Scroll"><arg type="i" name="delta" direction="in"/><arg type="s" name="orientation" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg type="s" name="status"/></signal>
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
  </interface>
</node>)xml";

// An empty pixmap array, for the pixmap properties this item leaves blank and for the tooltip's
// icon.
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

// Trailing bytes beyond a multiple of four are dropped, and each pixel's alpha moves to the front:
// RGBA bytes 10, 20, 30, 255 become 255, 10, 20, 30.
std::vector<std::uint8_t> argb32_from_rgba(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> argb(rgba.size() - rgba.size() % 4);
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        argb[i] = rgba[i + 3];
        argb[i + 1] = rgba[i];
        argb[i + 2] = rgba[i + 1];
        argb[i + 3] = rgba[i + 2];
    }
    return argb;
}

std::unique_ptr<StatusNotifierItem> StatusNotifierItem::create(const TrayDefinition& definition,
                                                               Handler on_event,
                                                               HostChange on_host_change) {
    std::unique_ptr<StatusNotifierItem> item(
        new StatusNotifierItem(definition, std::move(on_event), std::move(on_host_change)));
    // A missing session bus or a failed export gives nullptr, and the half-built item is destroyed
    // through the destructor.
    if (!item->m_connection || !item->export_objects()) return nullptr;
    return item;
}

StatusNotifierItem::StatusNotifierItem(const TrayDefinition& definition, Handler on_event,
                                       HostChange on_host_change)
    : m_definition(definition),
      m_on_event(std::move(on_event)),
      m_on_host_change(std::move(on_host_change)) {
    // Both errors are ignored here; a null connection is what create checks for.
    m_connection.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    m_cancellable.reset(g_cancellable_new());
}

StatusNotifierItem::~StatusNotifierItem() {
    // Cancelling first stops a registration call still waiting on the watcher before the rest is
    // torn down.
    g_cancellable_cancel(m_cancellable.get());
    // Unwatching before anything else goes keeps the watch callbacks, which hold this, from
    // running on a dying item.
    if (m_watch) g_bus_unwatch_name(m_watch);
    m_menu.reset();
    if (m_connection) {
        if (m_registration) g_dbus_connection_unregister_object(m_connection.get(), m_registration);
        // The well-known name is released only when RequestName made this process its primary
        // owner; the reply is not looked at.
        if (!m_bus_name.empty()) {
            GVariantPtr reply(g_dbus_connection_call_sync(
                m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", m_bus_name.c_str()),
                nullptr, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr));
        }
    }
}

bool StatusNotifierItem::export_objects() {
    GError* raw_error = nullptr;
    GDBusNodeInfoPtr info(g_dbus_node_info_new_for_xml(interface_xml, &raw_error));
    if (!info) {
        GErrorPtr error(raw_error);
        std::fprintf(stderr, "tray: %s\n", error ? error->message : "bad interface description");
        return false;
    }
    // Static because the connection keeps the vtable pointer for as long as the object stays
    // registered.
    static const GDBusInterfaceVTable vtable = {
        &StatusNotifierItem::on_method_call, &StatusNotifierItem::on_get_property, nullptr, {}};
    m_registration = g_dbus_connection_register_object(
        m_connection.get(), item_path, info->interfaces[0], &vtable, this, nullptr, &raw_error);
    if (m_registration == 0) {
        GErrorPtr error(raw_error);
        std::fprintf(stderr, "tray: %s\n", error ? error->message : "cannot export the item");
        return false;
    }
    // The menu is built only after the item object is registered, and is reset in the destructor
    // before that object is unregistered.
    m_menu = std::make_unique<DbusMenu>(m_connection.get(), menu_path, m_definition.menu,
                                        [this](const std::string& id) {
                                            TrayEvent event;
                                            event.kind = TrayEvent::Kind::MenuItem;
                                            event.menu_id = id;
                                            // A copy keeps the callable alive for the whole call
                                            // even if m_on_event changes while it runs.
                                            auto handler = m_on_event;
                                            handler(event);
                                        });

    // The name hosts know an item by: org.kde.StatusNotifierItem-PID-N.
    const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    // With the do-not-queue flag the request fails at once rather than waiting when the name is
    // taken, and it gives up after two seconds.
    GVariantPtr reply(g_dbus_connection_call_sync(
        m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
    if (reply) {
        guint32 result = 0;
        g_variant_get(reply.get(), "(u)", &result);
        // Any other answer, or no answer at all, leaves m_bus_name empty, and
        // register_with_watcher then falls back to the connection's unique name.
        if (result == 1 /* primary owner */) m_bus_name = name;
    }

    // Registered now when a watcher runs, and again each time one appears
    // (a panel that starts after the program, or restarts).
    m_watch = g_bus_watch_name_on_connection(
        m_connection.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
            static_cast<StatusNotifierItem*>(self)->register_with_watcher();
        },
        +[](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<StatusNotifierItem*>(self)->set_hosted(false);
        },
        this, nullptr);
    // When a watcher already runs, the item registers right away instead of waiting for the watch
    // callback. Either way the export counts as done, even when no host is there yet.
    if (watcher_present()) register_with_watcher();
    return true;
}

bool StatusNotifierItem::watcher_present() const {
    GVariantPtr reply(g_dbus_connection_call_sync(
        m_connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", watcher_name), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
    // A failed call counts as no watcher.
    if (!reply) return false;
    gboolean present = FALSE;
    g_variant_get(reply.get(), "(b)", &present);
    return present;
}

void StatusNotifierItem::register_with_watcher() {
    if (m_hosted) return;  // the watcher's appearance is also reported for one already running
    // The service the watcher is given is the well-known name when it was won, else the
    // connection's unique name.
    const std::string service =
        m_bus_name.empty() ? g_dbus_connection_get_unique_name(m_connection.get()) : m_bus_name;
    // Synchronous: the caller learns at once whether a host took the icon.
    GError* raw_error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(
        m_connection.get(), watcher_name, watcher_path, watcher_name, "RegisterStatusNotifierItem",
        g_variant_new("(s)", service.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000,
        m_cancellable.get(), &raw_error));
    if (!reply) {
        GErrorPtr error(raw_error);
        std::fprintf(stderr, "tray: the StatusNotifierWatcher refused the icon: %s\n",
                     error ? error->message : "no answer");
        set_hosted(false);
        return;
    }
    set_hosted(true);
}

void StatusNotifierItem::set_hosted(bool hosted) {
    // Only changes reach m_on_host_change, so a repeated refusal or a second vanishing is not
    // reported twice.
    if (m_hosted == hosted) return;
    m_hosted = hosted;
    if (m_on_host_change) m_on_host_change(hosted);
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                        const gchar* method, GVariant*,
                                        GDBusMethodInvocation* invocation, gpointer self) {
    auto* item = static_cast<StatusNotifierItem*>(self);
    const std::string name = method;
    // The call is answered with an empty reply before the handler runs, so the host is not kept
    // waiting on what the program does.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // The host's primary click is the left click of an XEmbed icon; the
    // program acts when the button comes up, so both halves are reported.
    if (name == "Activate") {
        // A copy of the handler is called, for the same reason as in the menu's callback.
        auto handler = item->m_on_event;
        handler(TrayEvent{TrayEvent::Kind::Click, MouseButton::Left, ButtonState::Down, {}});
        handler(TrayEvent{TrayEvent::Kind::Click, MouseButton::Left, ButtonState::Up, {}});
    } else if (name == "SecondaryActivate") {
        auto handler = item->m_on_event;
        handler(TrayEvent{TrayEvent::Kind::Click, MouseButton::Middle, ButtonState::Down, {}});
        handler(TrayEvent{TrayEvent::Kind::Click, MouseButton::Middle, ButtonState::Up, {}});
    }
    // ContextMenu: hosts draw the exported menu themselves; Scroll means nothing here.
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const gchar*, const gchar*,
                                              const gchar*, const gchar* name, GError** error,
                                              gpointer self) {
    auto* item = static_cast<StatusNotifierItem*>(self);
    const TrayDefinition& tray = item->m_definition;
    const std::string property = name;
    // An empty tooltip falls back to "Quillmere" for both the Title and the ToolTip text.
    const std::string title = tray.tooltip.empty() ? std::string("Quillmere") : tray.tooltip;
    if (property == "Category") return g_variant_new_string("ApplicationStatus");
    if (property == "Id")
        return g_variant_new_string(tray.id.empty() ? "quillmere" : tray.id.c_str());
    if (property == "Title") return g_variant_new_string(title.c_str());
    if (property == "Status") return g_variant_new_string("Active");
    if (property == "WindowId") return g_variant_new_int32(0);
    // The name properties are empty strings, so hosts draw the icon from IconPixmap instead.
    if (property == "IconThemePath" || property == "IconName" || property == "OverlayIconName" ||
        property == "AttentionIconName" || property == "AttentionMovieName") {
        return g_variant_new_string("");
    }
    if (property == "IconPixmap") {
        // Converted again on every read of this property; the pixel data is copied into the
        // variant, so the local vector can go.
        const std::vector<std::uint8_t> argb = argb32_from_rgba(tray.icon_rgba);
        GVariant* bytes =
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        GVariant* pixmap = g_variant_new("(ii@ay)", static_cast<gint32>(tray.icon_width),
                                         static_cast<gint32>(tray.icon_height), bytes);
        // A single pixmap of the definition's width and height; the floating variants are taken
        // over by the reply.
        return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &pixmap, 1);
    }
    if (property == "OverlayIconPixmap" || property == "AttentionIconPixmap") return no_pixmaps();
    if (property == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", "", no_pixmaps(), title.c_str(), "");
    if (property == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (property == "Menu") return g_variant_new_object_path(menu_path);
    // Names outside the list answer with an unknown-property error and no value.
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
}

}  // namespace shell::gtk
