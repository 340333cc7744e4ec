#include "core/window_commands.hpp"

#include "core/app_state.hpp"
#include "desktop/main_window.hpp"
#include "desktop/preview_placement.hpp"
#include "desktop/way_back.hpp"
#include "desktop/window_effects.hpp"

namespace quillmere {

namespace {

using nlohmann::json;

/// A command whose work answers only success or a message: null on success.
template <typename Fn>
CommandFn answering_null(Fn fn) {
    return [fn](shell::Application& app, AppState& state,
                const CommandRequest& request) -> shell::Result<Answer> {
        if (auto done = fn(app, request.caller, state.data_folder()); !done)
            return std::unexpected(done.error());
        return Answer(nullptr);
    };
}

shell::Status toggle_maximize(shell::Window& window) {
    auto maximized = window.is_maximized();
    if (!maximized) return std::unexpected(maximized.error());
    return *maximized ? window.unmaximize() : window.maximize();
}

shell::Status restore_default(shell::Application& app, shell::Window& window,
                              const std::filesystem::path& data_folder) {
    auto maximized = window.is_maximized();
    if (!maximized) return std::unexpected(maximized.error());
    if (*maximized) {
        if (auto done = window.unmaximize(); !done) return done;
    }
    if (auto done = desktop::apply_default_window_geometry(app, window); !done) return done;
    if (auto done = desktop::save_main_window_state(app, window, data_folder); !done) return done;
    return desktop::reposition_note_preview_window(app);
}

}  // namespace

void add_window_commands(CommandTable& table) {
    // Each acts on the window whose page sent it.
    // The page's close button: hidden, or minimised where nothing could bring
    // a hidden window back.
    table.add("hide_main_window", answering_null(desktop::close_main_window));
    table.add("minimize_main_window", answering_null([](shell::Application&, shell::Window& w,
                                                        const auto&) { return w.minimize(); }));
    table.add("toggle_maximize_main_window",
              answering_null([](shell::Application&, shell::Window& w, const auto&) {
                  return toggle_maximize(w);
              }));
    table.add("restore_default_window", answering_null(restore_default));
    table.add(
        "apply_current_window_effects",
        [](shell::Application&, AppState&, const CommandRequest& request) -> shell::Result<Answer> {
            desktop::apply_window_effects(request.caller);
            return Answer(nullptr);
        });
    // What closing does and how a hidden window comes back, for the page's
    // words; later changes arrive as the event "reachability-changed".
    table.add(
        "get_reachability",
        [](shell::Application& app, AppState&, const CommandRequest&) -> shell::Result<Answer> {
            return Answer(desktop::reachability_json(app.reachability()));
        });
    table.add(
        "dismiss_note_preview_window",
        [](shell::Application& app, AppState&, const CommandRequest&) -> shell::Result<Answer> {
            desktop::close_note_preview_window(app);
            return Answer(nullptr);
        });
}

}  // namespace quillmere
