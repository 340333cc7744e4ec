/*
 * Checks the fixed shell configuration: the app identity, the single main window's page, its sizes
 * and frame flags, the permission callback that decides by window label and action, and the corner
 * radius picked per label.
 */
#include "desktop/shell_config.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/window_effects.hpp"

namespace quillmere::desktop {
namespace {

TEST(ShellConfig, IdentityAndTheOneMainWindow) {
    const shell::Config config = shell_config();
    EXPECT_EQ(config.identity.product_name, "Quillmere");
    EXPECT_EQ(config.identity.version, "1.0.0");
    EXPECT_EQ(config.identity.identifier, "app.quillmere.notes");

    ASSERT_EQ(config.windows.size(), 1u);
    const shell::WindowDefinition& main = config.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.page, "index.html");
    EXPECT_EQ(main.title, "Quillmere");
    EXPECT_EQ(main.size, (shell::LogicalSize{540, 720}));
    EXPECT_EQ(main.min_size, (shell::LogicalSize{420, 420}));
    EXPECT_EQ(main.max_size, std::nullopt);
    EXPECT_EQ(main.position, std::nullopt);  // centred
    EXPECT_TRUE(main.resizable && main.maximizable && main.minimizable && main.closable);
    EXPECT_TRUE(main.visible && main.focus);
    EXPECT_FALSE(main.decorations);
    EXPECT_TRUE(main.transparent);
    EXPECT_FALSE(main.shadow);
    EXPECT_FALSE(main.always_on_top || main.skip_taskbar);
    EXPECT_EQ(main.parent, std::nullopt);
}

TEST(ShellConfig, PermissionCheckIsThePermissionTable) {
    const shell::Config config = shell_config();
    // The callable must be set before the calls below invoke it.
    ASSERT_TRUE(config.permitted);
    const nlohmann::json none = nlohmann::json::object();
    // Permission depends on label and action together. The main window may confirm but not hide,
    // the preview may destroy, and an unknown label gets nothing.
    EXPECT_TRUE(config.permitted("main", "dialog.confirm", none));
    EXPECT_TRUE(config.permitted("note-preview", "window.destroy", none));
    EXPECT_FALSE(config.permitted("main", "window.hide", none));
    EXPECT_FALSE(config.permitted("other", "dialog.confirm", none));
}

TEST(WindowEffects, PreviewWindowHasTheSmallerCornerRadius) {
    // Only the exact label "note-preview" gets 22. A longer label or an empty one gets the default
    // of 28.
    EXPECT_EQ(window_corner_radius("note-preview"), 22);
    EXPECT_EQ(window_corner_radius("main"), 28);
    EXPECT_EQ(window_corner_radius("note-preview-2"), 28);
    EXPECT_EQ(window_corner_radius(""), 28);
}

}  // namespace
}  // namespace quillmere::desktop
