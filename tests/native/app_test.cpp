// Start-up and the window-event handler, on the headless shell.
#include "core/app.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/commands.hpp"
#include "core/early_list.hpp"
#include "core/instance.hpp"
#include "desktop/app_icon.hpp"
#include "desktop/main_window.hpp"
#include "desktop/shell_config.hpp"
#include "desktop/way_back.hpp"
#include "shell/headless/headless_shell.hpp"
#include "temp_data_folder.hpp"

namespace quillmere {
namespace {

using shell::headless::HeadlessApplication;
using testing_support::TempDataFolder;
using testing_support::write_file;

// Each test gets a headless shell with one 1920×1080 monitor whose work area is 40 px shorter, and
// a ProgramState pointed at a data folder that does not exist yet.
class AppTest : public ::testing::Test {
protected:
    AppTest() {
        app.set_monitors({shell::headless::monitor("A", shell::headless::rect(0, 0, 1920, 1080),
                                                   shell::headless::rect(0, 0, 1920, 1040))});
        program.data_folder = folder.data();
    }

    // Starts the headless shell with the program's configuration and hooks.
    shell::Status start() {
        // The hooks send setup, window events, commands, instance requests and reachability
        // changes to the program's own handlers. Commands go through program.commands, which setup
        // fills in, so a command before a successful start would have nothing to call.
        shell::Hooks hooks;
        hooks.setup = [this](shell::Application& a) { return run_setup(a, program); };
        hooks.on_window_event = [this](shell::Application& a, shell::Window& window,
                                       shell::WindowEvent& event) {
            handle_window_event(a, program.data_folder, window, event);
        };
        hooks.on_command = [this](shell::Application& a, shell::Window& caller,
                                  std::string_view name, std::string_view args_json) {
            return program.commands->answer_text(a, caller, name, args_json);
        };
        hooks.on_instance_request = [this](shell::Application& a, shell::InstanceRequest request) {
            desktop::handle_instance_request(a, program.data_folder, request);
        };
        hooks.on_reachability_changed = [](shell::Application& a) {
            desktop::handle_reachability_change(a);
        };
        // A failing setup makes this status fail, as the start tests below rely on.
        return app.start(desktop::shell_config(), std::move(hooks));
    }

    TempDataFolder folder;
    HeadlessApplication app;
    ProgramState program;
};

TEST_F(AppTest, FirstStartCreatesTheStoreAndPreparesTheMainWindow) {
    // The data folder starts absent, so the start itself must create it.
    ASSERT_FALSE(std::filesystem::exists(folder.data()));
    ASSERT_TRUE(start());

    EXPECT_TRUE(std::filesystem::exists(folder.data() / "quillmere.db"));
    ASSERT_TRUE(program.state && program.commands);
    auto* main = app.headless_window("main");
    ASSERT_NE(main, nullptr);
    auto icons = main->calls_of("set_icon");
    // The icon is set exactly once on the main window during setup.
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_TRUE(app.tray().has_value());
    EXPECT_TRUE(app.hotkey().has_value());

    // The commands reach the store through the state the setup left behind.
    auto notes = app.invoke(*main, "list_notes", nlohmann::json::object());
    ASSERT_TRUE(notes) << notes.error();
    EXPECT_EQ(*notes, nlohmann::json::array());

    // Once the main page has loaded, its first request, the whole list, is read
    // and written ahead; another window's page reads nothing.
    ASSERT_TRUE(program.early_list);
    // Nothing is prefetched before any page has loaded.
    EXPECT_FALSE(program.early_list->holds());
    shell::WindowDefinition preview_definition;
    preview_definition.label = "note-preview";
    auto preview = app.create_window(preview_definition);
    ASSERT_TRUE(preview);
    // A page loaded in the preview window must not start the prefetch.
    on_page_loaded(app, program, **preview);
    EXPECT_FALSE(program.early_list->holds());
    on_page_loaded(app, program, *main);
    // After the main page loads, the summary list for empty arguments is held ready as the text of
    // an empty array; take is asked by command name and argument text.
    EXPECT_EQ(program.early_list->take("list_note_summaries", "{}"),
              std::optional<std::string>("[]"));
}

TEST_F(AppTest, NotADatabaseStopsTheStartBeforeAnyWindowWork) {
    // 4096 bytes of 'x' where the store should be: SQLite refuses the file, the start stops before
    // the icon or tray is set up, and the file is left untouched.
    write_file(folder.data() / "quillmere.db", std::string(4096, 'x'));
    auto status = start();
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find("file is not a database"), std::string::npos) << status.error();
    EXPECT_FALSE(app.headless_window("main")->called("set_icon"));
    EXPECT_FALSE(app.tray().has_value());
    EXPECT_EQ(testing_support::read_file(folder.data() / "quillmere.db"), std::string(4096, 'x'));
}

TEST_F(AppTest, DataFolderThatCannotBeCreatedStopsTheStart) {
    // A regular file named blocker sits where the data folder's parent must go, so creating the
    // folder fails and no state is kept.
    write_file(folder.root() / "blocker", "a file where a folder must go");
    program.data_folder = folder.root() / "blocker" / "data";
    auto status = start();
    ASSERT_FALSE(status);
    EXPECT_FALSE(program.state);
}

TEST_F(AppTest, MissingMainWindowIsReportedByItsMessage) {
    // Without a start the shell has no main window; main_window and run_setup report the same
    // message, and setup stops before the tray.
    EXPECT_EQ(main_window(app).error(), "找不到主窗口。");
    auto status = run_setup(app, program);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "找不到主窗口。");
    EXPECT_FALSE(app.tray().has_value());
}

TEST_F(AppTest, CloseRequestOnTheMainWindowHidesItAndClosesThePreview) {
    ASSERT_TRUE(start());
    auto& main = *app.headless_window("main");
    shell::WindowDefinition preview;
    preview.label = "note-preview";
    auto& note_preview = app.add_window(preview);

    shell::WindowEvent close;
    close.kind = shell::WindowEventKind::CloseRequested;
    // Closing the main window becomes a hide: the close is prevented, the window survives hidden,
    // the preview is destroyed and the geometry file is written.
    app.dispatch_event(main, close);

    EXPECT_TRUE(close.close_prevented);
    EXPECT_FALSE(main.destroyed());
    EXPECT_EQ(main.is_visible().value(), false);
    EXPECT_TRUE(note_preview.destroyed());
    EXPECT_TRUE(std::filesystem::exists(folder.data() / "window-state.json"));
}

/// What one close of the main window came to on a desktop.
struct Closed {
    // The defaults read as still shown, not minimised and not ended.
    bool visible = true;
    bool minimized = false;
    // Set only when the program has asked the shell to exit.
    std::optional<int> exit_code;
    std::vector<std::string> notices;  // notification bodies
};

/// Starts the program on a headless desktop offering `reach` (its window
/// manager ignoring minimise when `ignores_minimize`) and closes the main
/// window `times` times (the close request, then the page's button), showing
/// it again between them.
Closed close_on(const shell::Reachability& reach, bool ignores_minimize,
                const std::filesystem::path& data, const std::vector<shell::Monitor>& monitors,
                int times = 1) {
    // A separate headless application per case keeps reachability, exit code and notifications
    // apart between cases; the monitors and data folder come from the fixture, so every case opens
    // the same store.
    HeadlessApplication desk;
    desk.set_monitors(monitors);
    desk.set_reachability(reach);
    ProgramState state;
    state.data_folder = data;
    shell::Hooks hooks;
    // No instance-request or reachability hooks are set, so only the close path is exercised.
    hooks.setup = [&state](shell::Application& a) { return run_setup(a, state); };
    hooks.on_window_event = [&state](shell::Application& a, shell::Window& window,
                                     shell::WindowEvent& event) {
        handle_window_event(a, state.data_folder, window, event);
    };
    hooks.on_command = [&state](shell::Application& a, shell::Window& caller, std::string_view name,
                                std::string_view args_json) {
        return state.commands->answer_text(a, caller, name, args_json);
    };
    EXPECT_TRUE(desk.start(desktop::shell_config(), std::move(hooks)));
    auto& main = *desk.headless_window("main");
    main.ignore_minimize(ignores_minimize);
    for (int i = 0; i < times; ++i) {
        // Each round starts from a shown, unminimised window, so every close acts on the same
        // state.
        main.set_visible(true).set_minimized(false);
        // Even rounds send the shell's close request, odd rounds call the page's hide_main_window
        // command; two rounds give one of each.
        if (i % 2 == 0) {
            shell::WindowEvent close;
            close.kind = shell::WindowEventKind::CloseRequested;
            desk.dispatch_event(main, close);
            EXPECT_TRUE(close.close_prevented);
        } else {
            EXPECT_TRUE(desk.invoke(main, "hide_main_window", nlohmann::json::object()));
        }
    }
    // is_visible and is_minimized answer optionals; value() throws if the headless window has no
    // answer.
    Closed closed{main.is_visible().value(), main.is_minimized().value(), desk.exit_code(), {}};
    for (const auto& notice : desk.notifications()) {
        // Every notification must carry the same summary; only the bodies are kept for matching.
        EXPECT_EQ(notice.summary, "Quillmere 仍在运行");
        closed.notices.push_back(notice.body);
    }
    return closed;
}

TEST_F(AppTest, ClosingHidesWhileSomethingBringsTheWindowBackElseMinimisesElseEnds) {
    enum Outcome { Hidden, Minimized, Ended };
    struct Case {
        const char* name;
        shell::Reachability reach;
        bool ignores_minimize;
        Outcome outcome;
        const char* notice;  // a part of the one notification's body; nullptr: none
    };
    // The outcome follows the first way back found: a tray, or a working shortcut, hides the
    // window; else a window manager that really minimises gets a minimise; else a later launch
    // lets the window hide; else the program ends with 0. Only the shortcut and later-launch cases
    // notify, each telling how to get the window back.
    const Case cases[] = {
        {"StatusNotifierItem host", {"StatusNotifierItem", false}, false, Hidden, nullptr},
        {"XEmbed tray", {"XEmbed", true}, false, Hidden, nullptr},
        {"no tray, the shortcut works", {"", true}, false, Hidden, "按 Ctrl + Alt + G"},
        {"neither, the window manager minimises", {"", false}, false, Minimized, nullptr},
        {"neither, no window manager",
         {"", false, false, /*minimize*/ false, /*relaunch*/ true},
         false,
         Hidden,
         "再次启动 Quillmere，或运行 quillmere --toggle"},
        {"neither, minimising ignored (sway)",
         {"", false, true, true, true},
         true,
         Hidden,
         "再次启动 Quillmere，或运行 quillmere --toggle"},
        {"nothing at all, not even a later launch",
         {"", false, false, false, false},
         false,
         Ended,
         nullptr},
        {"nothing, and minimising ignored", {"", false, false, true, false}, true, Ended, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Twice: the second close is the page's button, and no second notification comes.
        const Closed closed =
            close_on(c.reach, c.ignores_minimize, folder.data(), app.monitors(), 2);
        switch (c.outcome) {
            case Hidden:
                EXPECT_FALSE(closed.visible);
                EXPECT_FALSE(closed.minimized);
                EXPECT_FALSE(closed.exit_code);
                break;
            case Minimized:
                EXPECT_TRUE(closed.visible);
                EXPECT_TRUE(closed.minimized);
                EXPECT_FALSE(closed.exit_code);
                break;
            case Ended:
                // Ended cases check only the exit code, not the window's state.
                EXPECT_EQ(closed.exit_code, std::optional<int>(0));
                break;
        }
        if (c.notice == nullptr) {
            // The streamed message is built only when the expectation fails, so front() is reached
            // only when notices is not empty.
            EXPECT_TRUE(closed.notices.empty()) << closed.notices.front();
        } else {
            ASSERT_EQ(closed.notices.size(), 1u);
            EXPECT_NE(closed.notices[0].find(c.notice), std::string::npos) << closed.notices[0];
        }
    }
}

TEST_F(AppTest, ReachabilityChangesReachThePagesAndAHiddenWindowIsNotLeftOutOfReach) {
    // Starts with an XEmbed tray, the shortcut not working, minimising possible and no later
    // launch, so closing means hide.
    app.set_reachability({"XEmbed", false, false, true, false});
    ASSERT_TRUE(start());
    auto& main = *app.headless_window("main");

    auto asked = app.invoke(main, "get_reachability", nlohmann::json::object());
    ASSERT_TRUE(asked) << asked.error();
    // The page sees the tray kind, the shortcut's display text and the flags, with closing set to
    // "hide".
    EXPECT_EQ(*asked, (nlohmann::json{{"tray", "XEmbed"},
                                      {"shortcut", "Ctrl + Alt + G"},
                                      {"shortcutWorks", false},
                                      {"wayland", false},
                                      {"relaunch", false},
                                      {"closing", "hide"}}));

    // Hidden through the tray; then the tray goes away, with nothing else to bring
    // the window back (a window manager that minimises is no way back to a hidden
    // window): it is shown again, and the pages hear what closing does now.
    app.trigger_tray({shell::TrayEvent::Kind::MenuItem, shell::MouseButton::Left,
                      shell::ButtonState::Up, "toggle"});
    // The tray's toggle item hid the window.
    ASSERT_FALSE(main.is_visible().value());
    // With the tray gone and only minimising left, the hidden window is shown again, since
    // minimising cannot bring back a hidden window; pages get a reachability-changed event with
    // closing now "minimize", and no notification is sent because the window is visible.
    app.change_reachability({"", false, false, true, false});
    EXPECT_TRUE(main.is_visible().value());
    ASSERT_FALSE(app.emitted().empty());
    EXPECT_EQ(app.emitted().back().event, "reachability-changed");
    EXPECT_EQ(app.emitted().back().payload.at("tray"), "");
    EXPECT_EQ(app.emitted().back().payload.at("closing"), "minimize");
    EXPECT_TRUE(app.notifications().empty());

    // Hidden again with a tray; the tray goes, the shortcut still works: the
    // window stays hidden and the notification says how to get it back.
    app.change_reachability({"StatusNotifierItem", true, false, true, false});
    // The shortcut, working now, toggles the shown window hidden.
    app.trigger_hotkey(shell::HotkeyState::Pressed);
    ASSERT_FALSE(main.is_visible().value());
    EXPECT_TRUE(app.notifications().empty()) << "no notification while a tray shows the icon";
    // The tray goes but the shortcut works: the window stays hidden, one notification names the
    // shortcut, and closing stays "hide".
    app.change_reachability({"", true, false, true, false});
    EXPECT_FALSE(main.is_visible().value());
    ASSERT_EQ(app.notifications().size(), 1u);
    EXPECT_NE(app.notifications()[0].body.find("Ctrl + Alt + G"), std::string::npos);
    EXPECT_EQ(app.emitted().back().payload.at("closing"), "hide");
}

TEST_F(AppTest, ALaterLaunchShowsOrTogglesTheMainWindow) {
    ASSERT_TRUE(start());
    auto& main = *app.headless_window("main");

    main.set_visible(false);
    // Show on a hidden window makes it visible and focused.
    app.trigger_instance_request(shell::InstanceRequest::Show);
    EXPECT_TRUE(main.is_visible().value());
    EXPECT_TRUE(main.is_focused().value());

    // Showing an open window keeps it open; a minimised one comes back.
    app.trigger_instance_request(shell::InstanceRequest::Show);
    EXPECT_TRUE(main.is_visible().value());
    // Show also brings back a minimised window.
    main.set_minimized(true);
    app.trigger_instance_request(shell::InstanceRequest::Show);
    EXPECT_FALSE(main.is_minimized().value());

    // Toggle hides a visible window and shows it again on the next request.
    app.trigger_instance_request(shell::InstanceRequest::Toggle);
    EXPECT_FALSE(main.is_visible().value());
    app.trigger_instance_request(shell::InstanceRequest::Toggle);
    EXPECT_TRUE(main.is_visible().value());
}

TEST_F(AppTest, EventsOfOtherWindowsAreLeftAlone) {
    ASSERT_TRUE(start());
    shell::WindowDefinition preview;
    preview.label = "note-preview";
    auto& note_preview = app.add_window(preview);

    shell::WindowEvent moved;
    moved.kind = shell::WindowEventKind::Moved;
    // Events of the preview save no geometry, and its close is not prevented, so the shell
    // destroys it.
    app.dispatch_event(note_preview, moved);
    EXPECT_FALSE(std::filesystem::exists(folder.data() / "window-state.json"));

    shell::WindowEvent close;
    close.kind = shell::WindowEventKind::CloseRequested;
    app.dispatch_event(note_preview, close);
    EXPECT_FALSE(close.close_prevented);
    EXPECT_TRUE(note_preview.destroyed());
}

TEST_F(AppTest, EveryMoveOfTheMainWindowSavesItsGeometry) {
    ASSERT_TRUE(start());
    auto& main = *app.headless_window("main");
    const auto state_file = folder.data() / "window-state.json";
    // The geometry file is rewritten on every move, not only the first: the saved x follows each
    // position in turn.
    for (std::int64_t x : {100, 260}) {
        main.set_outer_position({x, 50});
        shell::WindowEvent moved;
        moved.kind = shell::WindowEventKind::Moved;
        app.dispatch_event(main, moved);
        auto saved = nlohmann::json::parse(testing_support::read_file(state_file));
        // x is read as a double so the check holds whether the file stores it as an integer or a
        // float.
        EXPECT_DOUBLE_EQ(saved["x"].get<double>(), static_cast<double>(x));
    }
}

// run takes the function that runs the shell; when it returns an error, run prints it to stderr
// behind a fixed prefix and answers 1.
TEST(AppRun, ShellFailureEndsWithExitOneAndTheMessage) {
    TempDataFolder folder;
    ::testing::internal::CaptureStderr();
    const int code = run([](const shell::Config&, shell::Hooks) -> shell::Result<int> {
        return std::unexpected(std::string("cannot open the X11 display"));
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err, "error while running Quillmere: cannot open the X11 display\n");
}

TEST(AppRun, AnswersTheShellsExitCode) {
    TempDataFolder folder;
    int seen_windows = 0;
    const int code = run([&](const shell::Config& config,
                             shell::Hooks hooks) -> shell::Result<int> {
        seen_windows = static_cast<int>(config.windows.size());
        // run hands the shell its setup, window-event, command and before-exit hooks and a config
        // with one window, and answers the shell's own exit code.
        EXPECT_TRUE(hooks.setup && hooks.on_window_event && hooks.on_command && hooks.before_exit);
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(seen_windows, 1);
}

TEST(AppRun, TheFirstLaunchOffersItselfUnderItsDataFoldersName) {
    TempDataFolder folder;
    std::string offered;
    bool handles_requests = false;
    const int code =
        run([&](const shell::Config& config, shell::Hooks hooks) -> shell::Result<int> {
            // With no running instance, the shell is offered the id derived from the data folder,
            // and an instance-request hook is set to take later launches.
            offered = config.instance_id;
            handles_requests = static_cast<bool>(hooks.on_instance_request);
            return 0;
        });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(offered, instance_id(folder.data()));
    EXPECT_TRUE(handles_requests);
}

TEST(AppRun, ALaterLaunchHandsOverAndNeverOpensTheStore) {
    TempDataFolder folder;
    std::filesystem::create_directories(folder.data());
    // Holding the instance lock stands for a program already running on this data folder.
    auto running = InstanceLock::acquire(folder.data());
    ASSERT_TRUE(running && *running);

    bool shell_ran = false;
    std::string reached;
    std::optional<shell::InstanceRequest> asked;
    Launch launch;
    launch.request = shell::InstanceRequest::Toggle;
    // With the lock held, run passes the request to the running program under the data folder's
    // instance id, answers 0, and neither starts the shell nor creates the store.
    launch.hand_over = [&](const std::string& id, shell::InstanceRequest request) -> shell::Status {
        reached = id;
        asked = request;
        return {};
    };
    const int code = run(
        [&](const shell::Config&, shell::Hooks) -> shell::Result<int> {
            shell_ran = true;
            return 0;
        },
        launch);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(shell_ran);
    EXPECT_EQ(reached, instance_id(folder.data()));
    EXPECT_EQ(asked, shell::InstanceRequest::Toggle);
    EXPECT_FALSE(std::filesystem::exists(folder.data() / "quillmere.db"));

    // A running program that cannot be reached is an error, not a silent success.
    launch.hand_over = [](const std::string&, shell::InstanceRequest) -> shell::Status {
        return std::unexpected(std::string("no session bus"));
    };
    ::testing::internal::CaptureStderr();
    const int unreachable =
        run([&](const shell::Config&, shell::Hooks) -> shell::Result<int> { return 0; }, launch);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(unreachable, 1);
    EXPECT_NE(err.find("already running"), std::string::npos) << err;
    EXPECT_NE(err.find("no session bus"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(folder.data() / "quillmere.db"));
}

}  // namespace
}  // namespace quillmere
