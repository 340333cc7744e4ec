// The tray icon as a StatusNotifierItem on the session bus, with its menu as
// com.canonical.dbusmenu: what KDE Plasma, GNOME (AppIndicator extension),
// Xfce's status tray and waybar host, on Wayland as on X11.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/gtk/dbusmenu.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/shell.hpp"

namespace shell::gtk {

/// The icon as StatusNotifierItem's IconPixmap wants it: ARGB32 in network
/// byte order (A, R, G, B for each pixel), from straight RGBA.
std::vector<std::uint8_t> argb32_from_rgba(const std::vector<std::uint8_t>& rgba);

class StatusNotifierItem {
public:
    using Handler = std::function<void(const TrayEvent&)>;
    /// Called with true when a watcher took the item, false when it went away.
    using HostChange = std::function<void(bool hosted)>;

    /// Exports the item and its menu on the session bus and registers it with
    /// org.kde.StatusNotifierWatcher when one runs, and again whenever one
    /// appears later. nullptr when there is no session bus.
    static std::unique_ptr<StatusNotifierItem> create(const TrayDefinition& definition,
                                                      Handler on_event, HostChange on_host_change);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    /// A watcher has registered the item.
    bool hosted() const { return m_hosted; }
    /// Whether a watcher runs on the bus right now (asked of the bus).
    bool watcher_present() const;

private:
    StatusNotifierItem(const TrayDefinition& definition, Handler on_event,
                       HostChange on_host_change);
    bool export_objects();
    void register_with_watcher();
    void set_hosted(bool hosted);

    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* name, GError** error, gpointer self);

    TrayDefinition m_definition;
    Handler m_on_event;
    HostChange m_on_host_change;
    GObjectPtr<GDBusConnection> m_connection;
    std::string m_bus_name;
    guint m_registration = 0;
    guint m_watch = 0;
    std::unique_ptr<DbusMenu> m_menu;
    GObjectPtr<GCancellable> m_cancellable;
    bool m_hosted = false;
};

}  // namespace shell::gtk
