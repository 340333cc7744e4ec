// The program's frame: start-up (the setup sequence), the window-event handler
// and the main loop, on whichever shell the entry point hands in.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/shell.hpp"

namespace quillmere {

struct AppState;
class CommandHandler;
class EarlyList;

/// Runs a shell with the program's configuration and hooks until it ends:
/// the exit code, or the message of a shell that cannot start or a setup step
/// that failed. src/main.cpp passes the GTK shell; tests pass the headless one.
using ShellRunner = std::function<shell::Result<int>(const shell::Config&, shell::Hooks)>;

/// Hands a launch's request to the program already running for the same data
/// folder (reached by its instance id); a message when it cannot be reached.
using HandOver =
    std::function<shell::Status(const std::string& instance_id, shell::InstanceRequest request)>;

/// What this launch asks for, and how it reaches a program already running.
struct Launch {
    shell::InstanceRequest request = shell::InstanceRequest::Show;
    HandOver hand_over;
};

/// Builds the configuration and the hooks and runs the shell, unless a program
/// already runs for the same data folder: then the request is handed to it and
/// the answer is 0. A shell that cannot be built or run, a failed setup step, and
/// a running program that cannot be reached end the program with
/// "error while running Quillmere: <message>" on standard error and exit code 1.
int run(const ShellRunner& run_shell, const Launch& launch = {});

/// The window labelled "main", or "找不到主窗口。".
shell::Result<shell::Window*> main_window(shell::Application& app);

/// What the setup sequence starts from (the data folder) and leaves behind for
/// the commands: the one AppState and the command handler over it. All live
/// until the process ends.
struct ProgramState {
    std::filesystem::path data_folder;
    std::unique_ptr<AppState> state;
    std::unique_ptr<CommandHandler> commands;
    std::unique_ptr<EarlyList> early_list;  // the main page's first list, read during setup
    ProgramState();
    ~ProgramState();
};

/// The setup sequence, steps 1 to 12 in order; the first failure is the answer
/// and no later step runs.
shell::Status run_setup(shell::Application& app, ProgramState& program);

/// The main window's page finished loading: the list it asks for first is read
/// now and kept for that request (once per run, and only before it asked).
void on_page_loaded(shell::Application& app, ProgramState& program, shell::Window& window);

/// The window-event handler: acts on the main window only. A move or resize
/// saves the geometry and re-places the preview window; a close request is
/// turned into hiding (the preview window closes, the geometry is saved).
/// The geometry goes to `data_folder`. Every failure here is ignored.
void handle_window_event(shell::Application& app, const std::filesystem::path& data_folder,
                         shell::Window& window, shell::WindowEvent& event);

}  // namespace quillmere
