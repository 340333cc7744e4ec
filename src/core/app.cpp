#include "core/app.hpp"

#include <cstdio>

#include "core/app_state.hpp"
#include "core/commands.hpp"
#include "core/early_list.hpp"
#include "core/instance.hpp"
#include "core/note_query_commands.hpp"
#include "core/paths.hpp"
#include "core/sync_runner.hpp"
#include "desktop/app_icon.hpp"
#include "desktop/main_window.hpp"
#include "desktop/preview_placement.hpp"
#include "desktop/quit.hpp"
#include "desktop/shell_config.hpp"
#include "desktop/shortcut.hpp"
#include "desktop/tray.hpp"
#include "desktop/way_back.hpp"
#include "desktop/window_effects.hpp"
#include "store/database.hpp"

namespace quillmere {
namespace {

// Long enough for a desktop portal to answer the shortcut's binding.
constexpr unsigned kReachabilityNoteDelayMs = 2000;

}  // namespace

ProgramState::ProgramState() = default;
ProgramState::~ProgramState() = default;

shell::Result<shell::Window*> main_window(shell::Application& app) {
    shell::Window* window = app.window(desktop::kMainWindowLabel);
    if (!window) return std::unexpected(std::string(desktop::kMainWindowMissing));
    return window;
}

shell::Status run_setup(shell::Application& app, ProgramState& program) {
    // 1. The application-data folder, found by run() before anything else.
    const std::filesystem::path& folder = program.data_folder;
    if (auto made = create_folders(folder); !made) return made;

    // 2. The note store, opened once for the life of the process.
    auto database = db::Database::open(folder / "quillmere.db");
    if (!database) return std::unexpected(database.error());

    // 3. The managed state the commands reach.
    program.state = std::make_unique<AppState>(folder, std::move(*database));
    program.commands = std::make_unique<CommandHandler>(*program.state);

    // 4-6. Launch at login arrives with the configuration's page operations;
    // the native dialogs and the system opener (with its link-click script)
    // are built into the shell. Nothing here can fail.

    // 7. The main window, created by the shell from the configuration.
    auto window = main_window(app);
    if (!window) return std::unexpected(window.error());
    shell::Window& main = **window;

    // 8. Its icon.
    if (auto status =
            main.set_icon(desktop::app_icon_rgba(), desktop::app_icon_size, desktop::app_icon_size);
        !status)
        return status;

    // 9. The saved geometry, or the default one.
    if (auto status = desktop::restore_saved_or_default_window(app, main, folder); !status)
        return status;

    // 10. The background effect; it cannot fail.
    desktop::apply_window_effects(main);

    // 11. The global shortcut (a shortcut held by another program is only logged).
    if (auto status = desktop::register_global_shortcut(app, folder); !status) return status;

    // 12. The tray icon and its menu.
    if (auto status = desktop::create_tray_icon(app, folder); !status) return status;

    // A desktop with neither a tray host nor a working shortcut would leave a
    // hidden window out of reach; closing then minimises (see close_main_window).
    // A portal may still be binding the shortcut, so the note waits a moment.
    app.post(
        [&app] {
            switch (desktop::close_action(app.reachability())) {
                case desktop::CloseAction::Hide:
                    if (app.reachability().tray.empty() && !app.reachability().hotkey) {
                        std::fprintf(
                            stderr,
                            "no tray host, no working global shortcut and no minimising: closing "
                            "the "
                            "window hides it, and starting Quillmere again brings it back\n");
                    }
                    break;
                case desktop::CloseAction::Minimize:
                    std::fprintf(stderr,
                                 "no tray host and no working global shortcut: closing the window "
                                 "minimises it "
                                 "instead of hiding it\n");
                    break;
                case desktop::CloseAction::Quit:
                    std::fprintf(stderr,
                                 "no tray host, no working global shortcut, no minimising and no "
                                 "session bus: "
                                 "closing the window ends the program\n");
                    break;
            }
        },
        kReachabilityNoteDelayMs);
    program.early_list = std::make_unique<EarlyList>();

    // Sync, when a folder is set: its first pass waits for the main loop.
    start_sync(app, *program.state);
    // Search tables a first start (or a rebuild) left to fill: filled in steps.
    start_search_index(app, *program.state);
    return {};
}

void on_page_loaded(shell::Application& app, ProgramState& program, shell::Window& window) {
    // The main page has everything it loads and now runs its code for a while
    // before it asks for the list: the list is read meanwhile. Read earlier
    // (during setup), it would hold up serving the page its own files.
    if (window.label() != desktop::kMainWindowLabel || !program.early_list || !program.commands)
        return;
    program.early_list->read(*program.commands, app, window);
}

void handle_window_event(shell::Application& app, const std::filesystem::path& data_folder,
                         shell::Window& window, shell::WindowEvent& event) {
    if (window.label() != desktop::kMainWindowLabel) return;
    switch (event.kind) {
        case shell::WindowEventKind::Moved:
        case shell::WindowEventKind::Resized:
            if (shell::Window* main = app.window(desktop::kMainWindowLabel)) {
                (void)desktop::save_main_window_state(app, *main, data_folder);
            }
            (void)desktop::reposition_note_preview_window(app);
            break;
        case shell::WindowEventKind::CloseRequested:
            // Closing only hides: the program lives on in the tray (or is
            // minimised where nothing could bring a hidden window back).
            event.prevent_close();
            (void)desktop::close_main_window(app, window, data_folder);
            break;
        default:
            break;
    }
}

int run(const ShellRunner& run_shell, const Launch& launch) {
    const auto fail = [](const std::string& message) {
        std::fprintf(stderr, "error while running Quillmere: %s\n", message.c_str());
        return 1;
    };
    // One program per data folder: the first launch holds the folder's lock for
    // its whole life; a later one hands its request over and ends, never
    // touching the database.
    auto folder = app_data_dir();
    if (!folder) return fail(folder.error());
    auto lock = InstanceLock::acquire(*folder);
    if (!lock) return fail(lock.error());
    const std::string id = instance_id(*folder);
    if (!*lock) {
        if (!launch.hand_over) return fail("Quillmere is already running for " + folder->string());
        auto sent = launch.hand_over(id, launch.request);
        if (!sent) {
            return fail("Quillmere is already running for " + folder->string() +
                        ", and it cannot be reached: " + sent.error());
        }
        return 0;
    }

    // Outlives the shell: commands may run until the main loop ends.
    ProgramState program;
    program.data_folder = *folder;

    shell::Hooks hooks;
    hooks.setup = [&program](shell::Application& app) { return run_setup(app, program); };
    hooks.on_window_event = [&program](shell::Application& app, shell::Window& window,
                                       shell::WindowEvent& event) {
        if (event.kind == shell::WindowEventKind::PageLoaded) on_page_loaded(app, program, window);
        handle_window_event(app, program.data_folder, window, event);
    };
    hooks.on_command = [&program](shell::Application& app, shell::Window& caller,
                                  std::string_view name,
                                  std::string_view args_json) -> shell::Result<std::string> {
        if (!program.commands) return std::unexpected(std::string("the program is still starting"));
        if (program.early_list) {
            if (auto kept = program.early_list->take(name, args_json)) return std::move(*kept);
        }
        return program.commands->answer_text(app, caller, name, args_json);
    };
    // What the pages call: the same, with a reply that may come later.
    hooks.on_command_with_reply = [&program](shell::Application& app, shell::Window& caller,
                                             std::string_view name, std::string_view args_json,
                                             shell::CommandReply reply) {
        if (!program.commands)
            return reply(std::unexpected(std::string("the program is still starting")));
        if (program.early_list) {
            if (auto kept = program.early_list->take(name, args_json))
                return reply(std::move(*kept));
        }
        program.commands->answer_later(app, caller, name, args_json, std::move(reply));
    };
    hooks.before_exit = [&program](shell::Application& app, std::function<void()> done) {
        desktop::prepare_to_quit(app, program.data_folder, std::move(done));
    };
    hooks.on_instance_request = [&program](shell::Application& app,
                                           shell::InstanceRequest request) {
        desktop::handle_instance_request(app, program.data_folder, request);
    };
    hooks.on_reachability_changed = [](shell::Application& app) {
        desktop::handle_reachability_change(app);
    };

    shell::Config config = desktop::shell_config();
    config.instance_id = id;
    auto result = run_shell(config, std::move(hooks));
    if (!result) {
        std::fprintf(stderr, "error while running Quillmere: %s\n", result.error().c_str());
        return 1;
    }
    return *result;
}

}  // namespace quillmere
