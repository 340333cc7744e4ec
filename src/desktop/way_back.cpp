/*
 * Decides what closing the main window does, from the shell's reachability: tray, hotkey, minimise
 * and relaunch. close_action makes that single decision, and both reachability_json and
 * handle_reachability_change derive from it, so the pages' words and the behaviour agree.
 * hidden_notice_body chooses the notice text, and notice_hidden_window posts it through
 * notify_once under a fixed key.
 */
#include "desktop/way_back.hpp"

#include <nlohmann/json.hpp>

#include "desktop/main_window.hpp"
#include "desktop/shortcut.hpp"

namespace quillmere::desktop {

CloseAction close_action(const shell::Reachability& reach) {
    // A non-empty tray or a working hotkey can bring a hidden window back, so hiding comes first.
    if (!reach.tray.empty() || reach.hotkey) return CloseAction::Hide;
    if (reach.minimize) return CloseAction::Minimize;
    // Nothing on the desktop brings the window back, and it cannot be
    // minimised either: a later launch still can, and failing that, ending the
    // program (the page saves first) beats a button that does nothing or a
    // window lost for good.
    if (reach.relaunch) return CloseAction::Hide;
    return CloseAction::Quit;
}

nlohmann::json reachability_json(const shell::Reachability& reach) {
    // The switch covers every enumerator; this initial value is used only if close_action returns
    // something else.
    const char* closing = "hide";
    switch (close_action(reach)) {
        case CloseAction::Hide:
            closing = "hide";
            break;
        case CloseAction::Minimize:
            closing = "minimize";
            break;
        case CloseAction::Quit:
            closing = "quit";
            break;
    }
    return {{"tray", reach.tray},
            {"shortcut", shortcut_hint(global_shortcut())},
            {"shortcutWorks", reach.hotkey},
            {"wayland", reach.wayland},
            {"relaunch", reach.relaunch},
            {"closing", closing}};
}

std::optional<std::string> hidden_notice_body(const shell::Reachability& reach) {
    // While a tray shows there is no body, so notice_hidden_window posts nothing.
    if (!reach.tray.empty()) return std::nullopt;
    if (reach.hotkey) return "按 " + shortcut_hint(global_shortcut()) + " 可重新打开窗口。";
    // Reached without a tray or hotkey; when relaunch is also false, no notice is given.
    if (reach.relaunch)
        return std::string("再次启动 Quillmere，或运行 quillmere --toggle，可重新打开窗口。");
    return std::nullopt;
}

void handle_reachability_change(shell::Application& app) {
    const shell::Reachability reach = app.reachability();
    app.emit(kReachabilityChangedEvent, reachability_json(reach));
    shell::Window* main = app.window(kMainWindowLabel);
    if (main == nullptr) return;
    auto visible = main->is_visible();
    auto minimized = main->is_minimized();
    // Goes on only when both queries succeeded and the window is neither visible nor minimised,
    // that is, hidden.
    if (!visible || !minimized || *visible || *minimized) return;
    // If hiding is still the close action, the window can come back, so only the notice is posted;
    // otherwise the window is shown again.
    if (close_action(reach) == CloseAction::Hide) {
        notice_hidden_window(app);
    } else {
        (void)show_main_window(app);
    }
}

void notice_hidden_window(shell::Application& app) {
    if (auto body = hidden_notice_body(app.reachability())) {
        app.notify_once("hidden-without-tray", kStillRunningSummary, *body);
    }
}

}  // namespace quillmere::desktop
