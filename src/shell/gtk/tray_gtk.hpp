// The tray icon: a GTK status icon (XEmbed system tray) with a menu.
#pragma once

#include <functional>
#include <memory>

#include <gtk/gtk.h>

#include "shell/shell.hpp"

namespace shell::gtk {

class TrayIcon {
public:
    using Handler = std::function<void(const TrayEvent&)>;

    /// Builds the icon, its tooltip and its menu; a message for a bad picture.
    static Result<std::unique_ptr<TrayIcon>> create(const TrayDefinition& definition, Handler on_event);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

private:
    TrayIcon(const TrayDefinition& definition, Handler on_event);

    static gboolean on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer self);
    static gboolean on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer self);
    static void on_popup_menu(GtkStatusIcon*, guint button, guint time, gpointer self);
    void popup_menu(guint button, guint32 time);

    TrayDefinition m_definition;
    Handler m_on_event;
    GtkStatusIcon* m_icon = nullptr;
    GtkWidget* m_menu = nullptr;
};

}  // namespace shell::gtk
