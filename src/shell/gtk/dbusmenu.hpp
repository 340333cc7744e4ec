// A tray menu exported over D-Bus as com.canonical.dbusmenu, the menu format
// that StatusNotifierItem hosts (KDE Plasma, the GNOME AppIndicator extension,
// Xfce's status tray, waybar) draw themselves.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/shell.hpp"

namespace shell::gtk {

/// The layout GetLayout answers, (u(ia{sv}av)): the root (id 0) holds the
/// entries with ids 1, 2, ... in order. `parent_id` picks the subtree, `depth`
/// limits it (-1: all, 0: the node alone), `properties` keeps only the named
/// properties (empty: all). A floating reference; nullptr for an unknown id.
GVariant* dbusmenu_layout(const std::vector<TrayMenuItem>& items, int parent_id, int depth,
                          const std::vector<std::string>& properties, guint revision);

/// The properties of one node as a{sv} (floating); nullptr for an unknown id.
GVariant* dbusmenu_properties(const std::vector<TrayMenuItem>& items, int id,
                              const std::vector<std::string>& properties);

/// The menu on a bus connection at one object path. `on_choice` gets the id of
/// the entry a host reports as clicked.
class DbusMenu {
public:
    DbusMenu(GDBusConnection* connection, std::string path, std::vector<TrayMenuItem> items,
             std::function<void(const std::string& id)> on_choice);
    ~DbusMenu();
    DbusMenu(const DbusMenu&) = delete;
    DbusMenu& operator=(const DbusMenu&) = delete;

    /// False when the object could not be exported (the reason is on standard error).
    bool exported() const { return m_registration != 0; }
    const std::string& path() const { return m_path; }

private:
    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* name, GError** error, gpointer self);
    void clicked(int id);

    GObjectPtr<GDBusConnection> m_connection;
    std::string m_path;
    std::vector<TrayMenuItem> m_items;
    std::function<void(const std::string&)> m_on_choice;
    guint m_registration = 0;
};

}  // namespace shell::gtk
