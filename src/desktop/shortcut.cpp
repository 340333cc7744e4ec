#include "desktop/shortcut.hpp"

#include <iostream>

#include "desktop/main_window.hpp"

namespace quillmere::desktop {
namespace {

/// "KeyG" -> "G", "Digit5" -> "5"; other codes are shown as they are.
std::string key_label(const std::string& code) {
    if (code.size() == 4 && code.starts_with("Key")) return code.substr(3);
    if (code.size() == 6 && code.starts_with("Digit")) return code.substr(5);
    return code;
}

}  // namespace

shell::Hotkey global_shortcut(Platform platform) {
    shell::Hotkey hotkey;
    // Command + Option on a Mac; its counterpart elsewhere is Ctrl + Alt (the
    // Super key belongs to the desktop on most Linux sessions).
    if (platform == Platform::MacOS) {
        hotkey.super = true;
    } else {
        hotkey.control = true;
    }
    hotkey.alt = true;
    hotkey.key = "KeyG";
    return hotkey;
}

std::string shortcut_hint(const shell::Hotkey& hotkey, Platform platform) {
    const bool mac = platform == Platform::MacOS;
    std::string hint;
    const auto add = [&hint](const char* part) {
        if (!hint.empty()) hint += " + ";
        hint += part;
    };
    if (hotkey.control) add(mac ? "Control" : "Ctrl");
    if (hotkey.super) add(mac ? "Command" : "Super");
    if (hotkey.alt) add(mac ? "Option" : "Alt");
    if (hotkey.shift) add("Shift");
    add(key_label(hotkey.key).c_str());
    return hint;
}

void handle_hotkey(shell::Application& app, const std::filesystem::path& data_folder,
                   shell::HotkeyState state) {
    if (state == shell::HotkeyState::Pressed) (void)toggle_main_window(app, data_folder);
}

shell::Status register_global_shortcut(shell::Application& app,
                                       const std::filesystem::path& data_folder) {
    // Another program may hold the combination; the program still starts, with
    // its tray icon as the way back to the window.
    if (auto registered =
            app.register_hotkey(global_shortcut(),
                                [data_folder](shell::Application& on, shell::HotkeyState state) {
                                    handle_hotkey(on, data_folder, state);
                                });
        !registered) {
        std::cerr << "failed to register global shortcut: " << registered.error() << std::endl;
    }
    return {};
}

}  // namespace quillmere::desktop
