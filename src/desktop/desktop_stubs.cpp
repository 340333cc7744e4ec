// Temporary placeholders; each function moves to its own file as it is built.
#include "desktop/desktop.hpp"

#include <nlohmann/json.hpp>

namespace quillmere::desktop {

shell::Config shell_config() {
    shell::Config config;
    config.identity.identifier = "app.quillmere.notes";
    shell::WindowDefinition main;
    main.label = "main";
    main.page = "index.html";
    main.title = "Quillmere";
    main.size = {540, 720};
    main.min_size = shell::LogicalSize{420, 420};
    main.decorations = false;
    main.transparent = true;
    main.shadow = false;
    config.windows.push_back(main);
    config.plugin_operations = autostart_page_operations();
    config.permitted = [](const std::string& label, const std::string&, const nlohmann::json&) {
        return label == "main" || label == "note-preview";
    };
    return config;
}

shell::Status restore_saved_or_default_window(shell::Application&, shell::Window&) {
    return {};
}
shell::Status save_main_window_state(shell::Application&, shell::Window&) { return {}; }
void apply_window_effects(shell::Window&) {}
shell::Status reposition_note_preview_window(shell::Application&) { return {}; }
void close_note_preview_window(shell::Application&) {}
shell::Status toggle_main_window(shell::Application&) { return {}; }
shell::Status create_tray_icon(shell::Application&) { return {}; }

}  // namespace quillmere::desktop
