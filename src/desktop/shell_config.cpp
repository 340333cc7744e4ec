#include "desktop/shell_config.hpp"

#include <nlohmann/json.hpp>

#include "desktop/autostart.hpp"
#include "desktop/identity.hpp"
#include "desktop/main_window.hpp"
#include "desktop/permissions.hpp"
#include "desktop/shortcut.hpp"

namespace quillmere::desktop {

namespace {

shell::WindowDefinition main_window_definition() {
    shell::WindowDefinition main;
    main.label = kMainWindowLabel;
    main.page = "index.html";
    main.title = "Quillmere";
    main.size = {540, 720};
    main.min_size = shell::LogicalSize{420, 420};
    main.max_size = std::nullopt;
    main.position = std::nullopt;  // centred; the restore at start moves it at once
    main.resizable = true;
    main.maximizable = true;
    main.minimizable = true;
    main.closable = true;
    main.visible = true;
    main.focus = true;
    // The page draws its own title bar and a translucent background.
    main.decorations = false;
    main.transparent = true;
    main.shadow = false;
    main.always_on_top = false;
    main.skip_taskbar = false;
    return main;
}

}  // namespace

shell::Config shell_config() {
    shell::Config config;
    config.identity.product_name = "Quillmere";
    config.identity.version = std::string(kAppVersion);
    config.identity.identifier = std::string(kAppIdentifier);
    config.windows.push_back(main_window_definition());
    config.permitted = permitted;
    config.plugin_operations = autostart_page_operations();
    // The title bar names the shortcut from the same definition that is grabbed.
    config.page_constants_json =
        nlohmann::json{{"shortcutHint", shortcut_hint(global_shortcut())}}.dump();
    return config;
}

}  // namespace quillmere::desktop
