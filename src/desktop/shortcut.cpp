#include "desktop/shortcut.hpp"

#include <iostream>

#include "desktop/desktop.hpp"

namespace quillmere::desktop {

shell::Hotkey global_shortcut() {
    shell::Hotkey hotkey;
    hotkey.super = true;
    hotkey.alt = true;
    hotkey.key = "g";
    return hotkey;
}

void handle_hotkey(shell::Application& app, shell::HotkeyState state) {
    if (state == shell::HotkeyState::Pressed) (void)toggle_main_window(app);
}

shell::Status register_global_shortcut(shell::Application& app) {
    // Another program may hold the combination; the program still starts, with
    // its tray icon as the way back to the window.
    if (auto registered = app.register_hotkey(global_shortcut(), &handle_hotkey); !registered) {
        std::cerr << "failed to register global shortcut: " << registered.error() << std::endl;
    }
    return {};
}

}  // namespace quillmere::desktop
