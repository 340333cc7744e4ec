/*
 * Puts the program's tray icon on whichever host the desktop offers. A StatusNotifierItem is tried
 * first, and an XEmbed status icon is made only when that item is absent or not hosted. The item
 * reports hosting changes through host_changed. That method hides the XEmbed icon while a watcher
 * shows the item, and shows or creates it again when the watcher leaves; each change then calls
 * the owner's change callback. kind() answers from the same two members at the moment it is asked.
 */
#include "shell/gtk/tray_host.hpp"

#include <cstdio>

namespace shell::gtk {

Result<std::unique_ptr<TrayHost>> TrayHost::create(const TrayDefinition& definition,
                                                   Handler on_event, Change on_change) {
    // The definition is checked before anything is built, so a bad picture fails create with no
    // icon made.
    if (auto checked = check_tray_definition(definition); !checked)
        return std::unexpected(checked.error());
    std::unique_ptr<TrayHost> tray(
        new TrayHost(definition, std::move(on_event), std::move(on_change)));
    // The handler is taken from the member, which lives as long as the host. The item's callback
    // holds the raw host pointer; the host owns the item, so the pointer stays valid while the
    // item exists.
    const Handler& handler = tray->m_on_event;
    tray->m_item = StatusNotifierItem::create(
        definition, handler, [raw = tray.get()](bool hosted) { raw->host_changed(hosted); });
    // An XEmbed icon is made only when no watcher hosts the item; failing to make it (a bad
    // picture) fails create.
    if (!tray->m_item || !tray->m_item->hosted()) {
        if (auto made = tray->make_xembed_icon(); !made) return std::unexpected(made.error());
    }
    if (tray->m_item && tray->m_item->hosted()) {
        std::fprintf(stderr, "tray: StatusNotifierItem (org.kde.StatusNotifierWatcher)\n");
    } else if (xembed_tray_present()) {
        std::fprintf(stderr, "tray: XEmbed status icon\n");
    } else {
        std::fprintf(stderr,
                     "tray: no tray host (no StatusNotifierWatcher on the session bus, no XEmbed "
                     "system tray); "
                     "the icon appears when one starts\n");
    }
    return tray;
}

TrayHost::TrayHost(const TrayDefinition& definition, Handler on_event, Change on_change)
    : m_definition(definition),
      m_on_event(std::move(on_event)),
      m_on_change(std::move(on_change)) {}

Status TrayHost::make_xembed_icon() {
    auto icon = TrayIcon::create(m_definition, m_on_event, [this] {
        if (m_on_change) m_on_change();
    });
    if (!icon) return std::unexpected(icon.error());
    m_xembed = std::move(*icon);
    return {};
}

// The item, whose callback reaches m_xembed, is released before the XEmbed icon.
TrayHost::~TrayHost() {
    m_item.reset();
    m_xembed.reset();
}

// Hosted: the XEmbed icon is hidden. Not hosted: it is shown again, or made if the host started
// with the item hosted; an error from making it here is dropped.
void TrayHost::host_changed(bool hosted) {
    if (hosted) {
        // One icon only: the watcher's host shows it now.
        if (m_xembed) m_xembed->set_visible(false);
    } else if (m_xembed) {
        m_xembed->set_visible(true);
    } else {
        (void)make_xembed_icon();
    }
    if (m_on_change) m_on_change();
}

std::string TrayHost::kind() const {
    if (m_item && m_item->hosted()) return "StatusNotifierItem";
    // An XEmbed icon counts when a tray has embedded it, or while a tray owns the selection even
    // if it has not embedded it yet.
    if (m_xembed && (m_xembed->embedded() || xembed_tray_present())) return "XEmbed";
    return {};
}

}  // namespace shell::gtk
