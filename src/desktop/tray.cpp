#include "desktop/tray.hpp"

#include "desktop/app_icon.hpp"
#include "desktop/main_window.hpp"
#include "desktop/quit.hpp"

namespace quillmere::desktop {

shell::TrayDefinition tray_definition() {
    shell::TrayDefinition tray;
    // No id: the shell names the icon itself.
    tray.icon_rgba = app_icon_rgba();
    tray.icon_width = app_icon_size;
    tray.icon_height = app_icon_size;
    tray.tooltip = "Quillmere";
    tray.menu = {{kTrayToggleId, "显示或隐藏"}, {kTrayQuitId, "退出 Quillmere"}};
    tray.menu_on_left_click = false;
    return tray;
}

void handle_tray_event(shell::Application& app, const std::filesystem::path& data_folder,
                       const shell::TrayEvent& event) {
    switch (event.kind) {
        case shell::TrayEvent::Kind::Click:
            // Acting on the release, not the press, lets a press that turns into a
            // drag or a double click come to nothing.
            if (event.button == shell::MouseButton::Left && event.state == shell::ButtonState::Up) {
                (void)toggle_main_window(app, data_folder);
            }
            return;
        case shell::TrayEvent::Kind::MenuItem:
            if (event.menu_id == kTrayToggleId) {
                (void)toggle_main_window(app, data_folder);
            } else if (event.menu_id == kTrayQuitId) {
                quit_application(app, data_folder);
            }
            return;
    }
}

shell::Status create_tray_icon(shell::Application& app, const std::filesystem::path& data_folder) {
    return app.create_tray(tray_definition(),
                           [data_folder](shell::Application& on, const shell::TrayEvent& event) {
                               handle_tray_event(on, data_folder, event);
                           });
}

}  // namespace quillmere::desktop
