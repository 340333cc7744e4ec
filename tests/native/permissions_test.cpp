/*
 * Checks the permission table that decides which shell operations a window may call, given its
 * label, the operation name and that operation's JSON arguments. The two program windows, main and
 * note-preview, get exactly the listed operations, and every other label gets none of them.
 * opener.open_url is judged further by its url argument. Each test puts both program windows
 * through the same checks.
 */
#include "desktop/permissions.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quillmere::desktop {
namespace {

using nlohmann::json;

// What the pages rely on, and a sample of every other kind in the table.
const char* const kAllowed[] = {
    "app.name",
    "app.version",
    "app.identifier",
    "app.shell_version",
    "event.emit",
    "event.emit_to",
    "event.listen",
    "event.unlisten",
    "window.list",
    "window.outer_position",
    "window.outer_size",
    "window.scale_factor",
    "window.current_monitor",
    "window.primary_monitor",
    "window.available_monitors",
    "window.is_visible",
    "window.is_minimized",
    "window.is_maximized",
    "window.title",
    "window.cursor_position",
    "window.monitor_from_point",
    "window.theme",
    "window.start_dragging",
    "window.toggle_maximize",
    "window.show",
    "window.set_title",
    "window.set_always_on_top",
    "window.destroy",
    "webview.create",
    "webview.list",
    "webview.position",
    "webview.size",
    "webview.toggle_devtools",
    "autostart.is_enabled",
    "autostart.enable",
    "autostart.disable",
    "dialog.message",
    "dialog.confirm",
    "dialog.open",
    "dialog.save",
    "opener.reveal_item_in_dir",
};

// Changes the pages must make through the program's commands, and names the
// table does not know.
const char* const kRefused[] = {
    "window.hide",
    "window.minimize",
    "window.maximize",
    "window.unmaximize",
    "window.set_position",
    "window.set_size",
    "window.close",
    "window.set_decorations",
    "window.create",
    "window.set_focus",
    "app.exit",
    "shell.execute",
    "fs.read_file",
    "",
    "window.",
    "Window.show",
    "window.show ",
    "app.*",
};

TEST(Permissions, BothProgramWindowsGetTheTableAndNothingElse) {
    for (const char* label : {"main", "note-preview"}) {
        for (const char* operation : kAllowed) {
            EXPECT_TRUE(permitted(label, operation, json::object())) << label << " " << operation;
        }
        // The refused names include near misses: empty, a trailing dot, a capitalised group, a
        // trailing space and a wildcard. They show that names match exactly.
        for (const char* operation : kRefused) {
            EXPECT_FALSE(permitted(label, operation, json::object())) << label << " " << operation;
        }
    }
}

TEST(Permissions, OtherWindowsGetNoShellOperations) {
    // Labels that differ from a program window's label only by case, by a suffix or by a trailing
    // space get nothing.
    for (const char* label : {"", "Main", "note-preview-2", "settings", "main "}) {
        for (const char* operation : kAllowed) {
            EXPECT_FALSE(permitted(label, operation, json::object())) << label << " " << operation;
        }
        // Even a valid open_url argument is refused for these labels, so the label alone decides
        // here.
        EXPECT_FALSE(permitted(label, "opener.open_url", {{"url", "https://example.com"}}));
    }
}

// The open_url arguments and the expected verdict.
struct UrlCase {
    json args;
    bool allowed;
};

TEST(Permissions, OpenerOpensOnlyWebMailAndPhoneAddresses) {
    // http, https, mailto and tel are accepted in any case, and extra keys such as "with" are
    // ignored. Other schemes are refused, as are look-alikes such as "httpsx", a leading space, a
    // bare path, host:port, and the bare word https. Also refused are an empty or non-string url,
    // a missing url key, and arguments that are not an object.
    const UrlCase cases[] = {
        {{{"url", "https://example.com/a?b=c"}}, true},
        {{{"url", "http://localhost:8080"}}, true},
        {{{"url", "mailto:someone@example.com"}}, true},
        {{{"url", "tel:+861234567"}}, true},
        {{{"url", "HTTPS://EXAMPLE.COM"}}, true},
        {{{"url", "https://example.com"}, {"with", "app"}}, true},
        {{{"url", "file:///etc/passwd"}}, false},
        {{{"url", "javascript:alert(1)"}}, false},
        {{{"url", "quillmere-note://7"}}, false},
        {{{"url", "smb://server/share"}}, false},
        {{{"url", "httpsx://example.com"}}, false},
        {{{"url", " https://example.com"}}, false},
        {{{"url", "/usr/bin/xterm"}}, false},
        {{{"url", "example.com:80"}}, false},
        {{{"url", "https"}}, false},
        {{{"url", ""}}, false},
        {{{"url", 42}}, false},
        {{{"path", "https://example.com"}}, false},
        {json::object(), false},
        {json("https://example.com"), false},
        {json(nullptr), false},
    };
    for (const auto& c : cases) {
        // The same verdict is expected for both program windows.
        EXPECT_EQ(permitted("main", "opener.open_url", c.args), c.allowed) << c.args.dump();
        EXPECT_EQ(permitted("note-preview", "opener.open_url", c.args), c.allowed) << c.args.dump();
    }
}

}  // namespace
}  // namespace quillmere::desktop
