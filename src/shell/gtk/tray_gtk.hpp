// The tray icon as a GTK status icon (XEmbed system tray) with a menu: what
// X11 panels without StatusNotifierItem support show.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "shell/shell.hpp"

namespace shell::gtk {

class TrayIcon {
public:
    using Handler = std::function<void(const TrayEvent&)>;

    /// Builds the icon, its tooltip and its menu; a message for a bad picture.
    /// `on_embedded_change` is called when a system tray embeds the icon or
    /// lets it go (the tray started or ended).
    static Result<std::unique_ptr<TrayIcon>> create(const TrayDefinition& definition,
                                                    Handler on_event,
                                                    std::function<void()> on_embedded_change = {});
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    /// Shows or hides the icon (the menu stays).
    void set_visible(bool visible);
    /// A system tray has embedded the icon.
    bool embedded() const;
    TrayIcon& operator=(const TrayIcon&) = delete;

private:
    TrayIcon(const TrayDefinition& definition, Handler on_event,
             std::function<void()> on_embedded_change);

    static gboolean on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer self);
    static gboolean on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer self);
    static void on_popup_menu(GtkStatusIcon*, guint button, guint time, gpointer self);
    void popup_menu(guint button, guint32 time);

    TrayDefinition m_definition;
    Handler m_on_event;
    std::function<void()> m_on_embedded_change;
    GtkStatusIcon* m_icon = nullptr;
    GtkWidget* m_menu = nullptr;
};

/// The icon, tooltip and menu a tray needs; a message for a bad picture.
Status check_tray_definition(const TrayDefinition& definition);

/// An XEmbed system tray runs on the X11 display (it owns _NET_SYSTEM_TRAY_Sn).
bool xembed_tray_present();

}  // namespace shell::gtk
