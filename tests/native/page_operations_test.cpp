// The shell's own page operations on the headless shell: their argument
// errors, the window they act on, and what they ask of the shell.
#include "shell/page_operations.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "shell/headless/headless_shell.hpp"

namespace {

using nlohmann::json;
using shell::headless::HeadlessApplication;
using shell::headless::HeadlessWindow;

// Starts a headless application with two windows, "main" with default settings and "note-preview"
// with no decorations and not resizable or closable. Every permission check passes, so each error
// comes from the operation itself. The hook records each close request and refuses it while
// m_keep_on_close is set.
class PageOperations : public testing::Test {
protected:
    void SetUp() override {
        shell::Config config;
        config.identity = {"Quillmere", "2.3.4", "org.example.quillmere"};
        shell::WindowDefinition main;
        main.label = "main";
        config.windows.push_back(main);
        shell::WindowDefinition preview;
        preview.label = "note-preview";
        preview.decorations = false;
        preview.resizable = false;
        preview.maximizable = true;
        preview.closable = false;
        config.windows.push_back(preview);
        config.permitted = [](const std::string&, const std::string&, const json&) { return true; };
        shell::Hooks hooks;
        // Only CloseRequested events are recorded; prevent_close is what lets the window survive a
        // close.
        hooks.on_window_event = [this](shell::Application&, shell::Window& window,
                                       shell::WindowEvent& event) {
            if (event.kind != shell::WindowEventKind::CloseRequested) return;
            m_close_requests.push_back(window.label());
            if (m_keep_on_close) event.prevent_close();
        };
        ASSERT_TRUE(m_app.start(config, hooks));
    }

    HeadlessWindow& main() { return *m_app.headless_window("main"); }
    HeadlessWindow& preview() { return *m_app.headless_window("note-preview"); }

    // The answer as the page sees it: the value's JSON text, or the message.
    std::string run(shell::Window& caller, const std::string& op,
                    const json& args = json::object()) {
        // Arguments go over as JSON text, as a page sends them; an error comes back as "error: "
        // followed by its message so one string comparison covers both outcomes.
        auto answer = m_app.page_operation(caller, op, args.dump());
        return answer ? answer->dump() : "error: " + answer.error();
    }

    // Sets the answers for the dialogs that follow; a save or open left unset is answered as
    // cancelled.
    void answer_dialogs(bool confirm, std::optional<std::string> save = {},
                        std::optional<std::vector<std::string>> open = {}) {
        shell::headless::DialogAnswers answers;
        answers.confirm = confirm;
        answers.save = std::move(save);
        answers.open = std::move(open);
        m_app.answer_dialogs(std::move(answers));
    }

    HeadlessApplication m_app;
    std::vector<std::string> m_close_requests;
    bool m_keep_on_close = false;
};

// Every bad call must answer its message and leave every window, the window list, the events and
// the opened URLs as they were.
TEST_F(PageOperations, BadArgumentsAnswerTheirMessageAndChangeNothing) {
    // Makes main's maximized query fail, so the last case, toggle_maximize, must pass that failure
    // on without changing anything.
    main().fail("is_maximized", "the window manager is away");
    const struct {
        const char* op;
        json args;
        const char* message;
    } cases[] = {
        {"app.fly", {}, "the shell has no operation app.fly"},
        {"window.set_title", {}, "missing argument `title` for window.set_title"},
        {"window.set_title",
         {{"title", 3}},
         "invalid argument `title` for window.set_title: expected a text"},
        {"window.set_title", {{"title", nullptr}}, "missing argument `title` for window.set_title"},
        {"window.show",
         {{"label", 5}},
         "invalid argument `label` for window.show: expected a text"},
        {"window.hide", {{"label", "nowhere"}}, "there is no window with the label nowhere"},
        {"window.theme", {{"label", "nowhere"}}, "there is no window with the label nowhere"},
        {"window.set_always_on_top",
         {{"alwaysOnTop", "yes"}},
         "invalid argument `alwaysOnTop` for window.set_always_on_top: expected true or false"},
        {"event.emit", {{"payload", 1}}, "missing argument `event` for event.emit"},
        {"event.listen",
         {{"event", false}},
         "invalid argument `event` for event.listen: expected a text"},
        {"event.emit_to",
         {{"event", "e"}, {"target", 3}},
         "missing argument `target` for event.emit_to"},
        {"event.emit_to",
         {{"event", "e"}, {"target", {{"label", 3}}}},
         "missing argument `target` for event.emit_to"},
        {"window.monitor_from_point",
         {{"x", 1}},
         "window.monitor_from_point needs numbers `x` and `y`"},
        {"window.monitor_from_point",
         {{"x", 1}, {"y", "2"}},
         "window.monitor_from_point needs numbers `x` and `y`"},
        {"opener.open_url", {}, "missing argument `url` for opener.open_url"},
        {"webview.create",
         {{"label", "main"}, {"url", "index.html"}},
         "a window with the label main already exists"},
        {"webview.create",
         {{"label", "w"}, {"url", "index.html"}, {"parent", "ghost"}},
         "there is no window with the label ghost"},
        {"window.create",
         {{"label", "w"}, {"url", "https://example.com/"}},
         "a window can only show the program's own pages, not https://example.com/"},
        {"webview.create", {{"url", "index.html"}}, "missing argument `label` for webview.create"},
        {"window.toggle_maximize", {}, "the window manager is away"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.args.dump());
        EXPECT_EQ(run(main(), c.op, c.args), std::string("error: ") + c.message);
    }
    for (HeadlessWindow* w : {&main(), &preview()}) {
        EXPECT_EQ(w->changes(), std::vector<std::string>{}) << w->label();
    }
    EXPECT_EQ(m_app.windows().size(), 2u);
    EXPECT_TRUE(m_app.emitted().empty());
    EXPECT_TRUE(m_app.opened_urls().empty());
}

// Without "label" an operation acts on the calling window. changes() lists each change in order,
// so it shows nothing reached the wrong window.
TEST_F(PageOperations, ActOnTheWindowNamedByLabelElseOnTheCaller) {
    EXPECT_EQ(run(main(), "window.hide", {{"label", "note-preview"}}), "null");
    EXPECT_FALSE(*preview().is_visible());
    EXPECT_TRUE(*main().is_visible());

    EXPECT_EQ(run(preview(), "window.set_title", {{"title", "笔记引用预览"}}), "null");
    EXPECT_EQ(*preview().title(), "笔记引用预览");
    EXPECT_EQ(run(main(), "window.title", {{"label", "note-preview"}}), R"("笔记引用预览")");

    EXPECT_EQ(run(main(), "window.toggle_maximize"), "null");
    EXPECT_TRUE(*main().is_maximized());
    EXPECT_EQ(run(main(), "window.toggle_maximize"), "null");
    EXPECT_FALSE(*main().is_maximized());
    EXPECT_EQ(main().changes(), (std::vector<std::string>{"maximize", "unmaximize"}));
    EXPECT_EQ(preview().changes(), (std::vector<std::string>{"hide", "set_title"}));
}

// Main's outer position is (10, 20) and its frame insets are 1, 30, 1, 1. The inner position is
// then (10 + 1, 20 + 30) = (11, 50), and the outer size is 540 + 1 + 1 = 542 by 720 + 30 + 1 =
// 751.
TEST_F(PageOperations, AnswerWhatTheShellAndTheWindowSay) {
    const auto screen = shell::headless::monitor("DP-1", shell::headless::rect(0, 0, 1920, 1080),
                                                 shell::headless::rect(0, 32, 1920, 1048), 2.0);
    m_app.set_monitors({screen}).set_dark_theme(true).set_cursor_position({300, 400});
    main().set_outer_position({10, 20}).set_inner_size({540, 720}).set_frame_insets(1, 30, 1, 1);
    const json screen_json = {
        {"name", "DP-1"},
        {"position", {{"x", 0}, {"y", 0}}},
        {"size", {{"width", 1920}, {"height", 1080}}},
        {"workArea",
         {{"position", {{"x", 0}, {"y", 32}}}, {"size", {{"width", 1920}, {"height", 1048}}}}},
        {"scaleFactor", 2.0}};
    const struct {
        const char* op;
        json args;
        json answer;
    } cases[] = {
        {"app.name", {}, "Quillmere"},
        {"app.version", {}, "2.3.4"},
        {"app.identifier", {}, "org.example.quillmere"},
        {"app.shell_version", {}, "headless"},
        {"window.list", {}, {"main", "note-preview"}},
        {"webview.list", {}, {"main", "note-preview"}},
        {"window.outer_position", {}, {{"x", 10}, {"y", 20}}},
        {"window.inner_position", {}, {{"x", 11}, {"y", 50}}},
        {"webview.position", {}, {{"x", 11}, {"y", 50}}},
        {"window.outer_size", {}, {{"width", 542}, {"height", 751}}},
        {"webview.size", {}, {{"width", 540}, {"height", 720}}},
        {"window.scale_factor", {}, 2.0},
        {"window.is_decorated", {}, true},
        {"window.is_decorated", {{"label", "note-preview"}}, false},
        {"window.is_resizable", {{"label", "note-preview"}}, false},
        {"window.is_maximizable", {}, true},
        {"window.is_maximizable", {{"label", "note-preview"}}, false},  // not resizable
        {"window.is_closable", {{"label", "note-preview"}}, false},
        {"window.is_minimizable", {}, true},
        {"window.is_enabled", {}, true},
        {"window.is_fullscreen", {}, false},
        {"window.is_always_on_top", {}, false},
        {"window.theme", {}, "dark"},
        {"window.current_monitor", {}, screen_json},
        {"window.primary_monitor", {}, screen_json},
        {"window.available_monitors", {}, json::array({screen_json})},
        {"window.monitor_from_point", {{"x", 100}, {"y", 100.7}}, screen_json},
        {"window.monitor_from_point", {{"x", -100}, {"y", 100}}, nullptr},
        {"window.cursor_position", {}, {{"x", 300}, {"y", 400}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.args.dump());
        EXPECT_EQ(run(main(), c.op, c.args), c.answer.dump());
    }
    m_app.fail("cursor_position", "no pointer");
    EXPECT_EQ(run(main(), "window.cursor_position"), "error: no pointer");
}

// The monitor starts at INT_MAX - 99 and is 200 wide, so it reaches INT_MAX. x = 1e300 is held at
// INT_MAX and lands inside it; -1e300 is held at the low edge and lands on no monitor.
TEST_F(PageOperations, APointBeyondWhatAnIntHoldsIsHeldAtItsEdge) {
    constexpr std::int64_t edge = std::numeric_limits<int>::max();
    m_app.set_monitors(
        {shell::headless::monitor("far", shell::headless::rect(edge - 99, -100, 200, 200),
                                  shell::headless::rect(edge - 99, -100, 200, 200))});
    EXPECT_EQ(
        json::parse(run(main(), "window.monitor_from_point", {{"x", 1e300}, {"y", 0}}))["name"],
        "far");
    EXPECT_EQ(run(main(), "window.monitor_from_point", {{"x", -1e300}, {"y", 0}}), "null");
}

// Listens are counted, so two listens need two unlistens. An emit with no target has an empty
// target, a missing payload is null, and a target may be a label or an object holding one.
TEST_F(PageOperations, EventsGoToEveryWindowOrToTheOneNamed) {
    EXPECT_EQ(run(preview(), "event.listen", {{"event", "note-changed"}}), "null");
    EXPECT_TRUE(preview().listens("note-changed"));
    EXPECT_EQ(run(preview(), "event.listen", {{"event", "note-changed"}}), "null");
    EXPECT_EQ(run(preview(), "event.unlisten", {{"event", "note-changed"}}), "null");
    EXPECT_TRUE(preview().listens("note-changed"));  // listened twice
    EXPECT_EQ(run(preview(), "event.unlisten", {{"event", "note-changed"}}), "null");
    EXPECT_FALSE(preview().listens("note-changed"));

    EXPECT_EQ(run(main(), "event.emit", {{"event", "a"}, {"payload", {{"id", 1}}}}), "null");
    EXPECT_EQ(run(main(), "event.emit_to", {{"event", "b"}, {"target", "note-preview"}}), "null");
    EXPECT_EQ(run(main(), "event.emit_to",
                  {{"event", "c"}, {"target", {{"label", "note-preview"}}}, {"payload", 2}}),
              "null");
    // A target that is not there is no error: the event reaches nobody.
    EXPECT_EQ(run(main(), "event.emit_to", {{"event", "d"}, {"target", "gone"}}), "null");
    const auto& emitted = m_app.emitted();
    // Only three events are recorded because the fourth went to a label that does not exist.
    ASSERT_EQ(emitted.size(), 3u);
    EXPECT_EQ((std::tuple{emitted[0].event, emitted[0].payload, emitted[0].target}),
              (std::tuple{"a", json{{"id", 1}}, ""}));
    EXPECT_EQ((std::tuple{emitted[1].event, emitted[1].payload, emitted[1].target}),
              (std::tuple{"b", json(nullptr), "note-preview"}));
    EXPECT_EQ((std::tuple{emitted[2].event, emitted[2].payload, emitted[2].target}),
              (std::tuple{"c", json(2), "note-preview"}));
}

// window.close only asks, through the hook, and a refusal leaves the window in place;
// window.destroy closes without asking anyone.
TEST_F(PageOperations, CloseIsARequestTheProgramMayRefuseDestroyIsNot) {
    m_keep_on_close = true;
    EXPECT_EQ(run(main(), "window.close", {{"label", "note-preview"}}), "null");
    EXPECT_EQ(m_close_requests, std::vector<std::string>{"note-preview"});
    EXPECT_EQ(run(main(), "window.list"), R"(["main","note-preview"])");

    m_keep_on_close = false;
    HeadlessWindow& gone = preview();
    EXPECT_EQ(run(gone, "window.close"), "null");
    EXPECT_TRUE(gone.destroyed());
    EXPECT_EQ(run(main(), "window.list"), R"(["main"])");
    // The closed window's page may still be running its last script.
    EXPECT_EQ(run(gone, "window.close"), "error: the window note-preview has been closed");
    // After closing, the window answers false for is_enabled instead of an error, while closing it
    // again is an error.
    EXPECT_EQ(run(gone, "window.is_enabled"), "false");

    EXPECT_EQ(run(main(), "window.destroy"), "null");
    EXPECT_EQ(m_close_requests.size(), 2u);  // destroy asks nobody
    EXPECT_TRUE(m_app.windows().empty());
}

// The page path drops its leading slash but keeps its query; size, position, parent and
// decorations go into the window's definition as given.
TEST_F(PageOperations, CreateMakesTheWindowThePageDescribes) {
    EXPECT_EQ(run(main(), "webview.create",
                  {{"label", "note-preview-2"},
                   {"url", "/preview-note.html?id=7"},
                   {"width", 360},
                   {"height", 480},
                   {"x", 830},
                   {"y", 90},
                   {"decorations", false},
                   {"parent", "main"}}),
              "null");
    HeadlessWindow* created = m_app.headless_window("note-preview-2");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->definition().page, "preview-note.html?id=7");
    EXPECT_EQ(created->definition().size, (shell::LogicalSize{360, 480}));
    EXPECT_EQ(created->definition().position, (shell::LogicalPosition{830, 90}));
    EXPECT_EQ(created->definition().parent, "main");
    EXPECT_FALSE(created->definition().decorations);
    m_app.fail("create_window", "out of windows");
    EXPECT_EQ(run(main(), "webview.create", {{"label", "third"}, {"url", "index.html"}}),
              "error: out of windows");
}

// Before any answers are set, confirm answers true. The confirm's parent is the calling window.
// Only paths chosen for saving, or picked as a directory, are remembered as places the program may
// write to.
TEST_F(PageOperations, DialogsAnswerWhatTheUserChoseAndRememberWhereTheyMayWrite) {
    EXPECT_EQ(run(main(), "dialog.confirm", {{"message", "删除这条笔记？"}, {"kind", "warning"}}),
              "true");
    answer_dialogs(false);
    EXPECT_EQ(run(preview(), "dialog.confirm", {{"message", "删除这条笔记？"}}), "false");
    EXPECT_EQ(run(main(), "dialog.message", {{"message", "已导出"}}), "null");
    const auto confirms = m_app.calls_of("ask_confirm");
    ASSERT_EQ(confirms.size(), 2u);
    EXPECT_EQ(confirms[0].args["kind"], "warning");
    EXPECT_EQ(confirms[1].args["parent"], "note-preview");
    EXPECT_EQ(m_app.calls_of("show_message").at(0).args["message"], "已导出");

    EXPECT_EQ(run(main(), "dialog.save", {{"defaultPath", "img-1.png"}}), "null");  // cancelled
    answer_dialogs(true, "/tmp/out/img-1.png");
    EXPECT_EQ(run(main(), "dialog.save", {{"defaultPath", "img-1.png"}}),
              R"("/tmp/out/img-1.png")");
    EXPECT_TRUE(m_app.chosen_in_dialog("/tmp/out/img-1.png"));

    // Files picked to open are only read: they are no place to write to.
    answer_dialogs(true, {}, std::vector<std::string>{"/tmp/a.md", "/tmp/b.md"});
    EXPECT_EQ(run(main(), "dialog.open", {{"multiple", true}}), R"(["/tmp/a.md","/tmp/b.md"])");
    // Without "multiple", open answers only the first path picked.
    EXPECT_EQ(run(main(), "dialog.open"), R"("/tmp/a.md")");
    EXPECT_FALSE(m_app.chosen_in_dialog("/tmp/a.md"));
    answer_dialogs(true, {}, std::vector<std::string>{"/tmp/export"});
    EXPECT_EQ(run(main(), "dialog.open", {{"directory", true}}), R"("/tmp/export")");
    EXPECT_TRUE(m_app.chosen_in_dialog("/tmp/export"));
    EXPECT_EQ(m_app.calls_of("ask_open_paths").back().args["directory"], true);
    answer_dialogs(true);
    // With no paths set, the directory pick counts as cancelled and answers null.
    EXPECT_EQ(run(main(), "dialog.open", {{"directory", true}}), "null");
}

// The first URL is recorded as opened before open_url is made to fail. Developer tools toggle on
// the window named by "label", else on the caller.
TEST_F(PageOperations, OpenerAndDeveloperToolsReachTheShell) {
    EXPECT_EQ(run(main(), "opener.open_url", {{"url", "https://example.com/"}}), "null");
    EXPECT_EQ(m_app.opened_urls(), std::vector<std::string>{"https://example.com/"});
    m_app.fail("open_url", "no browser");
    EXPECT_EQ(run(main(), "opener.open_url", {{"url", "https://example.com/"}}),
              "error: no browser");

    EXPECT_EQ(run(main(), "webview.toggle_devtools", {{"label", "note-preview"}}), "null");
    EXPECT_TRUE(preview().devtools_open());
    EXPECT_FALSE(main().devtools_open());
    EXPECT_EQ(run(preview(), "webview.toggle_devtools"), "null");
    EXPECT_FALSE(preview().devtools_open());
}

}  // namespace
