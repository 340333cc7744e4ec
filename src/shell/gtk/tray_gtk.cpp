/*
 * Puts the tray icon in an XEmbed system tray through GtkStatusIcon, built from the same
 * TrayDefinition as the bus item. TrayIcon::create checks the definition with
 * check_tray_definition before the constructor turns the RGBA pixels into a pixbuf and the menu
 * entries into a GtkMenu. Button presses and releases, menu choices and changes in embedding go to
 * the owner's callbacks. xembed_tray_present tells whether an X11 tray runs at all.
 */
#include "shell/gtk/tray_gtk.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
// Xlib's Status macro would shadow the shell's Status type.
#undef Status

#include "shell/gtk/gobject_ptr.hpp"

// GtkStatusIcon is deprecated in GTK 3 but is the one tray icon that XEmbed
// system trays (trayer, stalonetray, most panels) show without extra services.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace shell::gtk {
namespace {

// Buttons 1 and 3 map to left and right, and every other button number, 2 or beyond, counts as
// middle.
MouseButton mouse_button(guint button) {
    switch (button) {
        case 1:
            return MouseButton::Left;
        case 3:
            return MouseButton::Right;
        default:
            return MouseButton::Middle;
    }
}

}  // namespace

Status check_tray_definition(const TrayDefinition& definition) {
    // For a 16 by 16 icon this is 16 × 16 × 4 = 1024 bytes.
    const std::size_t expected = std::size_t{definition.icon_width} * definition.icon_height * 4;
    // A zero dimension is refused even though its expected size of zero would match an empty pixel
    // vector.
    if (definition.icon_width == 0 || definition.icon_height == 0 ||
        definition.icon_rgba.size() != expected) {
        return std::unexpected("the tray icon needs " + std::to_string(definition.icon_width) +
                               " x " + std::to_string(definition.icon_height) + " RGBA pixels (" +
                               std::to_string(expected) + " bytes), got " +
                               std::to_string(definition.icon_rgba.size()) + " bytes");
    }
    return {};
}

bool xembed_tray_present() {
    GdkDisplay* display = gdk_display_get_default();
    // Without a display, or on a non-X11 one such as Wayland, there is no XEmbed tray.
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    // The tray of screen 0 owns the selection _NET_SYSTEM_TRAY_S0; an owner means a tray is
    // running.
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(xdisplay));
    const Atom atom = XInternAtom(xdisplay, selection.c_str(), False);
    return XGetSelectionOwner(xdisplay, atom) != None;
}

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(const TrayDefinition& definition,
                                                   Handler on_event,
                                                   std::function<void()> on_embedded_change) {
    // A bad definition comes back as the check's error message, and no icon is made.
    if (auto checked = check_tray_definition(definition); !checked)
        return std::unexpected(checked.error());
    return std::unique_ptr<TrayIcon>(
        new TrayIcon(definition, std::move(on_event), std::move(on_embedded_change)));
}

void TrayIcon::set_visible(bool visible) {
    gtk_status_icon_set_visible(m_icon, visible ? TRUE : FALSE);
}

bool TrayIcon::embedded() const { return gtk_status_icon_is_embedded(m_icon); }

TrayIcon::TrayIcon(const TrayDefinition& definition, Handler on_event,
                   std::function<void()> on_embedded_change)
    : m_definition(definition),
      m_on_event(std::move(on_event)),
      m_on_embedded_change(std::move(on_embedded_change)) {
    GBytesPtr bytes(g_bytes_new(m_definition.icon_rgba.data(), m_definition.icon_rgba.size()));
    // Straight RGBA with alpha, eight bits a channel, each row width × 4 bytes, as
    // check_tray_definition guarantees.
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(m_definition.icon_width),
        static_cast<int>(m_definition.icon_height), static_cast<int>(m_definition.icon_width * 4)));

    m_icon = gtk_status_icon_new();
    if (!m_definition.id.empty()) gtk_status_icon_set_name(m_icon, m_definition.id.c_str());
    gtk_status_icon_set_from_pixbuf(m_icon, pixbuf.get());
    gtk_status_icon_set_tooltip_text(m_icon, m_definition.tooltip.c_str());
    gtk_status_icon_set_title(m_icon, m_definition.tooltip.c_str());

    m_menu = gtk_menu_new();
    // The reference is sunk so the menu is owned here until the destructor destroys it and drops
    // it.
    g_object_ref_sink(m_menu);
    for (const TrayMenuItem& item : m_definition.menu) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
        // Each entry carries its own copy of the id, freed together with the entry.
        g_object_set_data_full(G_OBJECT(entry), "quillmere-menu-id", g_strdup(item.id.c_str()),
                               g_free);
        g_signal_connect(entry, "activate", G_CALLBACK(+[](GtkMenuItem* menu_item, gpointer self) {
                             auto* tray = static_cast<TrayIcon*>(self);
                             TrayEvent event;
                             event.kind = TrayEvent::Kind::MenuItem;
                             event.menu_id = static_cast<const char*>(
                                 g_object_get_data(G_OBJECT(menu_item), "quillmere-menu-id"));
                             tray->m_on_event(event);
                         }),
                         this);
        gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), entry);
    }
    gtk_widget_show_all(m_menu);

    g_signal_connect(m_icon, "button-press-event", G_CALLBACK(&TrayIcon::on_button_press), this);
    g_signal_connect(m_icon, "button-release-event", G_CALLBACK(&TrayIcon::on_button_release),
                     this);
    g_signal_connect(m_icon, "popup-menu", G_CALLBACK(&TrayIcon::on_popup_menu), this);
    // Embedding changes carry no value; the callback asks embedded() for the new state.
    g_signal_connect(m_icon, "notify::embedded",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                         auto* tray = static_cast<TrayIcon*>(self);
                         if (tray->m_on_embedded_change) tray->m_on_embedded_change();
                     }),
                     this);
    gtk_status_icon_set_visible(m_icon, TRUE);
}

TrayIcon::~TrayIcon() {
    // Disconnecting first keeps GTK from calling back into this object while it is taken down.
    g_signal_handlers_disconnect_by_data(m_icon, this);
    gtk_status_icon_set_visible(m_icon, FALSE);
    g_object_unref(m_icon);
    gtk_widget_destroy(m_menu);
    g_object_unref(m_menu);
}

gboolean TrayIcon::on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
    auto* tray = static_cast<TrayIcon*>(self);
    // Double and triple clicks come as extra press events; skipping them leaves one Down for each
    // press.
    if (event->type != GDK_BUTTON_PRESS) return FALSE;  // double clicks arrive as extra presses
    tray->m_on_event(
        TrayEvent{TrayEvent::Kind::Click, mouse_button(event->button), ButtonState::Down, {}});
    // With menu_on_left_click set, a left press opens the menu and returning TRUE stops any
    // further handling of the press; the Down event has already been sent.
    if (event->button == 1 && tray->m_definition.menu_on_left_click) {
        tray->popup_menu(event->button, event->time);
        return TRUE;
    }
    return FALSE;
}

gboolean TrayIcon::on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
    auto* tray = static_cast<TrayIcon*>(self);
    // The program acts on a left click when the button comes up, like a button.
    tray->m_on_event(
        TrayEvent{TrayEvent::Kind::Click, mouse_button(event->button), ButtonState::Up, {}});
    return FALSE;
}

void TrayIcon::on_popup_menu(GtkStatusIcon*, guint button, guint time, gpointer self) {
    static_cast<TrayIcon*>(self)->popup_menu(button, time);
}

void TrayIcon::popup_menu(guint button, guint32 time) {
    // With no menu entries nothing pops up, for left clicks and for the popup-menu signal alike.
    if (m_definition.menu.empty()) return;
    // The menu is placed by the icon's position, using the button and time of the event that asked
    // for it.
    gtk_menu_popup(GTK_MENU(m_menu), nullptr, nullptr, gtk_status_icon_position_menu, m_icon,
                   button, time);
}

}  // namespace shell::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
