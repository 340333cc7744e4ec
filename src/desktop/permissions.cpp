/*
 * Decides whether a page may call one of the shell's own operations. permitted first checks the
 * calling window's label against the main and preview labels, then searches the constant table for
 * the operation by exact name. A matching entry's rule either allows the call outright or passes
 * the arguments to is_web_address, which reads the scheme of args.url through scheme_of. The table
 * is constexpr and nothing else holds state.
 */
#include "desktop/permissions.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

#include "desktop/main_window.hpp"
#include "desktop/preview_placement.hpp"

namespace quillmere::desktop {

namespace {

// Allow grants the call whatever the arguments; WebAddressOnly makes the answer depend on
// is_web_address(args).
enum class Rule { Allow, WebAddressOnly };

struct Permission {
    std::string_view operation;
    // Entries that give only a name take this default, so they are allowed with any arguments.
    Rule rule = Rule::Allow;
};

// Every operation the pages may call. Anything not listed is refused, including
// operations the shell may add later.
constexpr std::array kPermissions = std::to_array<Permission>({
    // application
    {"app.name"},
    {"app.version"},
    {"app.identifier"},
    {"app.shell_version"},
    // events between windows
    {"event.emit"},
    {"event.emit_to"},
    {"event.listen"},
    {"event.unlisten"},
    // window queries
    {"window.list"},
    {"window.scale_factor"},
    {"window.inner_position"},
    {"window.outer_position"},
    {"window.inner_size"},
    {"window.outer_size"},
    {"window.is_fullscreen"},
    {"window.is_minimized"},
    {"window.is_maximized"},
    {"window.is_focused"},
    {"window.is_decorated"},
    {"window.is_resizable"},
    {"window.is_maximizable"},
    {"window.is_minimizable"},
    {"window.is_closable"},
    {"window.is_visible"},
    {"window.is_enabled"},
    {"window.is_always_on_top"},
    {"window.title"},
    {"window.theme"},
    {"window.current_monitor"},
    {"window.primary_monitor"},
    {"window.monitor_from_point"},
    {"window.available_monitors"},
    {"window.cursor_position"},
    // window changes
    {"window.start_dragging"},
    {"window.toggle_maximize"},
    {"window.show"},
    {"window.set_title"},
    {"window.set_always_on_top"},
    {"window.destroy"},
    // web views (the preview window is created this way, with a parent)
    {"webview.create"},
    {"webview.list"},
    {"webview.position"},
    {"webview.size"},
    {"webview.toggle_devtools"},
    // launch at login
    {"autostart.is_enabled"},
    {"autostart.enable"},
    {"autostart.disable"},
    // dialogs
    {"dialog.message"},
    {"dialog.confirm"},
    {"dialog.open"},
    {"dialog.save"},
    // opener
    {"opener.open_url", Rule::WebAddressOnly},
    {"opener.reveal_item_in_dir"},
});

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

/// The address's scheme in lower case: the letters, digits, "+", "-" and "."
/// before the first ":", starting with a letter; empty when there is none.
std::string scheme_of(std::string_view address) {
    const auto colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    const std::string_view scheme = address.substr(0, colon);
    // The slice is at least one character long because colon > 0, so front() has a character to
    // read. "1http:x" is refused here.
    if (!is_ascii_letter(scheme.front())) return {};
    std::string lower;
    for (const char c : scheme) {
        if (!is_ascii_letter(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') {
            return {};
        }
        // Folded to lower case so that "HTTPS:" compares equal to "https" in is_web_address.
        lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return lower;
}

// Non-object args, a missing "url" key or a non-string url all answer false.
bool is_web_address(const nlohmann::json& args) {
    if (!args.is_object()) return false;
    const auto url = args.find("url");
    if (url == args.end() || !url->is_string()) return false;
    const std::string scheme = scheme_of(url->get_ref<const std::string&>());
    return scheme == "mailto" || scheme == "tel" || scheme == "http" || scheme == "https";
}

}  // namespace

bool permitted(const std::string& window_label, const std::string& operation,
               const nlohmann::json& args) {
    // Checked before the lookup, so any other window is refused even for operations in the table.
    if (window_label != kMainWindowLabel && window_label != kPreviewWindowLabel) return false;
    // Linear search by exact, case-sensitive name; if a name were listed twice, only its first
    // entry would count.
    const auto* entry = std::find_if(kPermissions.begin(), kPermissions.end(),
                                     [&](const Permission& p) { return p.operation == operation; });
    if (entry == kPermissions.end()) return false;
    switch (entry->rule) {
        case Rule::Allow:
            return true;
        case Rule::WebAddressOnly:
            return is_web_address(args);
    }
    // Refuses when the rule holds a value outside the two enumerators.
    return false;
}

}  // namespace quillmere::desktop
