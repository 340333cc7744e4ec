#include "desktop/tray.hpp"

#include "core/app_icon.hpp"
#include "desktop/desktop.hpp"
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

void handle_tray_event(shell::Application& app, const shell::TrayEvent& event) {
    switch (event.kind) {
        case shell::TrayEvent::Kind::Click:
            // Acting on the release, not the press, lets a press that turns into a
            // drag or a double click come to nothing.
            if (event.button == shell::MouseButton::Left && event.state == shell::ButtonState::Up) {
                (void)toggle_main_window(app);
            }
            return;
        case shell::TrayEvent::Kind::MenuItem:
            if (event.menu_id == kTrayToggleId) {
                (void)toggle_main_window(app);
            } else if (event.menu_id == kTrayQuitId) {
                quit_application(app);
            }
            return;
    }
}

shell::Status create_tray_icon(shell::Application& app) {
    return app.create_tray(tray_definition(), &handle_tray_event);
}

}  // namespace quillmere::desktop
