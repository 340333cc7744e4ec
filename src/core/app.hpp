// The program's frame: start-up (the setup sequence), the window-event handler
// and the main loop, on whichever shell the entry point hands in.
#pragma once

#include <functional>
#include <memory>

#include "shell/shell.hpp"

namespace quillmere {

struct AppState;
class CommandHandler;

/// Runs a shell with the program's configuration and hooks until it ends:
/// the exit code, or the message of a shell that cannot start or a setup step
/// that failed. src/main.cpp passes the GTK shell; tests pass the headless one.
using ShellRunner = std::function<shell::Result<int>(const shell::Config&, shell::Hooks)>;

/// Builds the configuration and the hooks and runs the shell. A shell that
/// cannot be built or run, and a failed setup step, end the program with
/// "error while running Quillmere: <message>" on standard error and exit code 1.
int run(const ShellRunner& run_shell);

/// The window labelled "main", or "找不到主窗口。".
shell::Result<shell::Window*> main_window(shell::Application& app);

/// What the setup sequence leaves behind for the commands: the one AppState and
/// the command handler over it. Both live until the process ends.
struct ProgramState {
    std::unique_ptr<AppState> state;
    std::unique_ptr<CommandHandler> commands;
    ProgramState();
    ~ProgramState();
};

/// The setup sequence, steps 1 to 12 in order; the first failure is the answer
/// and no later step runs.
shell::Status run_setup(shell::Application& app, ProgramState& program);

/// The window-event handler: acts on the main window only. A move or resize
/// saves the geometry and re-places the preview window; a close request is
/// turned into hiding (the preview window closes, the geometry is saved).
/// Every failure here is ignored.
void handle_window_event(shell::Application& app, shell::Window& window, shell::WindowEvent& event);

}  // namespace quillmere
