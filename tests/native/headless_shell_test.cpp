// The in-memory shell that the other tests stand on.
#include "shell/headless/headless_shell.hpp"

#include <gtest/gtest.h>

namespace shell::headless {
namespace {

using Names = std::vector<std::string>;

// Shows that logical positions and sizes convert with the scale of the monitor the window is on at
// the time of the call, and that the monitor is re-chosen from the window's centre after each
// move.
TEST(HeadlessShell, LogicalChangesScaleAndMonitorFollowsTheCentre) {
    HeadlessApplication app;
    // Right has scale 2.0, so once the window sits there each logical unit becomes two physical
    // pixels.
    const Monitor left = monitor("L", rect(0, 0, 1000, 800), rect(0, 25, 1000, 775), 1.0);
    const Monitor right = monitor("R", rect(1000, 0, 2000, 1600), rect(1000, 0, 2000, 1560), 2.0);
    app.set_monitors({left, right});
    auto& w = app.add_window("main");
    w.set_outer_position({100, 100}).set_inner_size({200, 100});
    EXPECT_EQ(w.current_monitor()->value(), left);
    EXPECT_EQ(*w.scale_factor(), 1.0);

    // The move is converted at scale 1, so the window lands at physical (1200, 10), which puts it
    // on the right monitor.
    ASSERT_TRUE(w.set_position({1200, 10}));  // moves onto R, scale 1 at the time
    EXPECT_EQ(w.current_monitor()->value(), right);
    ASSERT_TRUE(w.set_size({100.4, 50.25}));  // now scale 2
    // 100.4 × 2 = 200.8 rounds to 201, and 50.25 × 2 = 100.5 rounds to 101, so converted sizes
    // round to the nearest pixel.
    EXPECT_EQ(*w.inner_size(), (PhysicalSize{201, 101}));
    ASSERT_TRUE(w.set_position({600, 5}));
    // Logical (600, 5) at scale 2 gives physical (1200, 10).
    EXPECT_EQ(*w.outer_position(), (PhysicalPosition{1200, 10}));

    // Setting no monitor pins the window to none; follow_monitors() makes later moves pick the
    // monitor again.
    w.set_monitor(std::nullopt);
    EXPECT_EQ(*w.current_monitor(), std::nullopt);
    w.follow_monitors();
    w.set_outer_position({-5000, 0});
    EXPECT_EQ(*w.current_monitor(), std::nullopt);
    // A window off every monitor reports no monitor and falls back to scale 1.0.
    EXPECT_EQ(*w.scale_factor(), 1.0);
    // No primary monitor was set here, yet it reports left.
    EXPECT_EQ(app.primary_monitor()->value(), left);
    app.set_primary_monitor(std::nullopt);
    EXPECT_EQ(*app.primary_monitor(), std::nullopt);
}

TEST(HeadlessShell, FrameInsetsSeparateOuterFromInner) {
    HeadlessApplication app;
    auto& w = app.add_window("main");
    w.set_outer_position({10, 20}).set_inner_size({300, 200}).set_frame_insets(1, 30, 2, 3);
    // The insets run left, top, right, bottom: 300 + 1 + 2 = 303 and 200 + 30 + 3 = 233.
    EXPECT_EQ(*w.outer_size(), (PhysicalSize{303, 233}));
    // The inner origin is the outer origin shifted by the left and top insets: 10 + 1 = 11 and 20
    // + 30 = 50.
    EXPECT_EQ(*w.inner_position(), (PhysicalPosition{11, 50}));
}

TEST(HeadlessShell, InjectedFailuresLeaveStateAndAreRecorded) {
    HeadlessApplication app;
    auto& w = app.add_window("main");
    // fail() keeps failing until cleared, while fail_once() fails just the next call.
    w.fail("hide", "cannot hide");
    w.fail_once("outer_position", "boom");
    EXPECT_EQ(w.hide().error(), "cannot hide");
    EXPECT_EQ(w.hide().error(), "cannot hide");
    // A failed hide leaves the window visible.
    EXPECT_TRUE(*w.is_visible());
    EXPECT_EQ(w.outer_position().error(), "boom");
    EXPECT_TRUE(w.outer_position());
    w.clear_failure("hide");
    EXPECT_TRUE(w.hide());
    EXPECT_FALSE(*w.is_visible());

    // Failed calls are still recorded. The outer_position reads appear in call_count but not in
    // changes().
    EXPECT_EQ(w.changes(), (Names{"hide", "hide", "hide"}));
    EXPECT_EQ(w.call_count("outer_position"), 2u);
    EXPECT_TRUE(w.calls_of("hide")[0].failed);
    EXPECT_FALSE(w.calls_of("hide")[2].failed);

    app.fail("available_monitors", "no screens");
    EXPECT_EQ(app.available_monitors().error(), "no screens");
}

TEST(HeadlessShell, DestroyedWindowsLeaveTheListButStayReadable) {
    HeadlessApplication app;
    auto& main = app.add_window("main");
    WindowDefinition preview;
    preview.label = "note-preview";
    ASSERT_TRUE(app.create_window(preview));
    // A second window with a label already in use is refused.
    EXPECT_FALSE(app.create_window(preview));  // labels are unique
    auto* created = app.headless_window("note-preview");
    ASSERT_NE(created, nullptr);
    ASSERT_TRUE(created->destroy());
    // The destroyed object stays reachable through the old pointer, but lookups by label no longer
    // find it.
    EXPECT_TRUE(created->destroyed());
    EXPECT_EQ(app.window("note-preview"), nullptr);
    EXPECT_EQ(app.windows(), (std::vector<Window*>{&main}));
    EXPECT_TRUE(app.create_window(preview));  // the label is free again
}

TEST(HeadlessShell, PostRunsAtOnceOrWhenAsked) {
    HeadlessApplication app;
    Names order;
    // In the default mode a post runs at once, even with the 500 argument.
    app.post([&] { order.push_back("immediate"); }, 500);
    app.set_post_mode(PostMode::Queued);
    app.post([&] {
        order.push_back("first");
        app.post([&] { order.push_back("posted by first"); });
    });
    app.post([&] { order.push_back("second"); });
    EXPECT_EQ(order, (Names{"immediate"}));
    // run_posted returns 3 because it also runs work queued while it drains. The nested post runs
    // after "second", so the queue is first in, first out.
    EXPECT_EQ(app.run_posted(), 3u);
    EXPECT_EQ(order, (Names{"immediate", "first", "second", "posted by first"}));
}

TEST(HeadlessShell, PageCallsAnswerThroughPost) {
    HeadlessApplication app;
    app.set_post_mode(PostMode::Queued);
    auto& w = app.add_window("main");
    w.on_page_call("saveNow", [](const nlohmann::json& argument) -> Result<nlohmann::json> {
        return argument["n"].get<int>() + 1;
    });
    std::vector<Result<nlohmann::json>> answers;
    w.call_page("saveNow", {{"n", 1}}, 100,
                [&](Result<nlohmann::json> a) { answers.push_back(a); });
    w.call_page("missing", nullptr, 100, [&](Result<nlohmann::json> a) { answers.push_back(a); });
    // Page answers are delivered through post, so in queued mode nothing arrives until the queue
    // runs.
    EXPECT_TRUE(answers.empty());
    app.run_posted();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(*answers[0], 2);
    // An unregistered page function answers with an error instead of a value.
    EXPECT_EQ(answers[1].error(), "the page has no function missing");
}

TEST(HeadlessShell, StartBuildsWindowsRunsSetupAndRoutesEvents) {
    HeadlessApplication app;
    Config config;
    WindowDefinition main;
    main.label = "main";
    config.windows.push_back(main);
    Hooks hooks;
    Names seen;
    hooks.setup = [&](Application& a) -> Status {
        // Setup runs after the configured windows exist, so it can see main.
        seen.push_back(a.window("main") ? "setup saw main" : "setup without main");
        return {};
    };
    hooks.on_window_event = [&](Application&, Window& w, WindowEvent& event) {
        seen.push_back("event for " + w.label());
        // prevent_close keeps main open. For other the close is not prevented, so that window is
        // destroyed.
        if (w.label() == "main") event.prevent_close();
    };
    hooks.on_command = [&](Application&, Window& caller, std::string_view name,
                           std::string_view args_json) -> Result<std::string> {
        return nlohmann::json(std::string(name) + " from " + caller.label() + " with " +
                              std::string(args_json))
            .dump();
    };
    ASSERT_TRUE(app.start(config, hooks));
    auto& w = *app.headless_window("main");
    // The command handler's result is JSON text; invoke gives back the decoded string.
    EXPECT_EQ(*app.invoke(w, "ping", nlohmann::json::object()), "ping from main with {}");

    WindowEvent close;
    close.kind = WindowEventKind::CloseRequested;
    app.dispatch_event(w, close);
    EXPECT_FALSE(w.destroyed());
    auto& other = app.add_window("other");
    WindowEvent close_other;
    close_other.kind = WindowEventKind::CloseRequested;
    app.dispatch_event(other, close_other);
    EXPECT_TRUE(other.destroyed());
    EXPECT_EQ(seen, (Names{"setup saw main", "event for main", "event for other"}));
}

TEST(HeadlessShell, DesktopIntegrationIsRecordedAndTriggerable) {
    HeadlessApplication app;
    int clicks = 0;
    TrayDefinition tray;
    tray.id = "main";
    ASSERT_TRUE(app.create_tray(tray, [&](Application&, const TrayEvent&) { ++clicks; }));
    // A default-constructed tray event is enough to reach the tray's handler.
    app.trigger_tray({});
    EXPECT_EQ(clicks, 1);
    ASSERT_TRUE(app.open_url("https://example.org"));
    app.emit("note-preview-close-request", {{"reason", "test"}});
    app.exit(0);
    // URLs, emitted events and the exit code are recorded for inspection rather than acted on.
    EXPECT_EQ(app.opened_urls(), (Names{"https://example.org"}));
    ASSERT_EQ(app.emitted().size(), 1u);
    EXPECT_EQ(app.emitted()[0].event, "note-preview-close-request");
    EXPECT_EQ(app.exit_code(), 0);
}

}  // namespace
}  // namespace shell::headless
