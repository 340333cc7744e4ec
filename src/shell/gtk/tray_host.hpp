// The program's tray icon wherever the desktop can show one: a
// StatusNotifierItem when a watcher runs on the session bus (KDE, GNOME with
// the AppIndicator extension, Xfce, waybar), else an XEmbed status icon. A
// watcher that appears later takes the icon over; one that goes away hands it
// back to the XEmbed icon.
#pragma once

#include <memory>
#include <string>

#include "shell/gtk/status_notifier.hpp"
#include "shell/gtk/tray_gtk.hpp"
#include "shell/shell.hpp"

namespace shell::gtk {

class TrayHost {
public:
    using Handler = std::function<void(const TrayEvent&)>;
    /// Called when a host may have come or gone (kind() may answer otherwise).
    using Change = std::function<void()>;

    /// Shows the icon and writes one line on standard error naming the kind of
    /// tray used. Failure: a bad picture.
    static Result<std::unique_ptr<TrayHost>> create(const TrayDefinition& definition,
                                                    Handler on_event, Change on_change = {});
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;
    ~TrayHost();

    /// "StatusNotifierItem", "XEmbed", or empty when no host shows the icon now.
    std::string kind() const;

private:
    TrayHost(const TrayDefinition& definition, Handler on_event, Change on_change);
    void host_changed(bool hosted);
    /// Makes the XEmbed icon, which reports its embedding and losing it.
    Status make_xembed_icon();

    TrayDefinition m_definition;
    Handler m_on_event;
    Change m_on_change;
    std::unique_ptr<StatusNotifierItem> m_item;
    std::unique_ptr<TrayIcon> m_xembed;
};

}  // namespace shell::gtk
