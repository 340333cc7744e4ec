#include "desktop/main_window.hpp"

#include <cstdio>
#include <system_error>

#include "desktop/file_io.hpp"
#include "desktop/preview_placement.hpp"
#include "desktop/quit.hpp"
#include "desktop/way_back.hpp"
#include "desktop/window_geometry.hpp"
#include "desktop/window_state.hpp"

namespace quillmere::desktop {

namespace {

std::unexpected<std::string> missing_main_window() {
    return std::unexpected(std::string(kMainWindowMissing));
}

/// Sets the size, then the position, both in logical pixels.
shell::Status place_window(shell::Window& window, double x, double y, double width, double height) {
    if (auto sized = window.set_size({width, height}); !sized) return sized;
    return window.set_position({x, y});
}

}  // namespace

shell::Result<std::optional<shell::Monitor>> current_or_primary_monitor(shell::Application& app,
                                                                        shell::Window& window) {
    auto current = window.current_monitor();
    if (!current) return current;
    if (*current) return current;
    return app.primary_monitor();
}

shell::Status save_main_window_state(shell::Application& app, shell::Window& window,
                                     const std::filesystem::path& data_folder) {
    auto monitor = current_or_primary_monitor(app, window);
    if (!monitor) return std::unexpected(monitor.error());
    const double s = *monitor ? usable_scale((*monitor)->scale_factor) : 1.0;

    auto position = window.outer_position();
    if (!position) return std::unexpected(position.error());
    auto size = window.outer_size();
    if (!size) return std::unexpected(size.error());
    auto maximized = window.is_maximized();
    if (!maximized) return std::unexpected(maximized.error());

    const SavedWindowState state{.x = static_cast<double>(position->x) / s,
                                 .y = static_cast<double>(position->y) / s,
                                 .width = static_cast<double>(size->width) / s,
                                 .height = static_cast<double>(size->height) / s,
                                 .maximized = *maximized};
    const std::string text = write_window_state(state);

    auto path = window_state_path(data_folder);
    if (!path) return std::unexpected(path.error());
    auto written = replace_whole_file(*path, text);
    // Every move saves, and moves do not report their failures: a file that
    // cannot be written (a link or a pipe in its place) is told once, not at
    // every step of a drag.
    static std::string last_told;
    if (!written && written.error() != last_told) {
        std::fprintf(stderr, "quillmere: %s; the window's geometry is not saved\n",
                     written.error().c_str());
    }
    last_told = written ? std::string() : written.error();
    return written;
}

shell::Status apply_default_window_geometry(shell::Application& app, shell::Window& window) {
    auto monitor = current_or_primary_monitor(app, window);
    if (!monitor) return std::unexpected(monitor.error());
    std::optional<LogicalRect> area;
    if (*monitor) area = logical_work_area(**monitor);
    const WindowGeometry geometry = default_window_geometry(area);
    return place_window(window, geometry.x, geometry.y, geometry.width, geometry.height);
}

shell::Status restore_saved_or_default_window(shell::Application& app, shell::Window& window,
                                              const std::filesystem::path& data_folder) {
    auto found = window_state_path(data_folder);
    if (!found) return std::unexpected(found.error());
    const std::filesystem::path& path = *found;

    // Not followed: a link in the file's place is reported, not read through.
    std::error_code lookup_error;
    const auto status = std::filesystem::symlink_status(path, lookup_error);
    if (status.type() == std::filesystem::file_type::not_found)
        return apply_default_window_geometry(app, window);

    auto text = lookup_error ? std::expected<std::string, std::string>(std::unexpected(
                                   "cannot read " + path.string() + ": " + lookup_error.message()))
                             : read_whole_file(path);
    if (!text) {
        // A folder, a pipe or a file the program may not read: not worth a failed
        // start. It is not ours to remove either; saving will report its own error.
        std::fprintf(stderr, "quillmere: %s; the window takes its default size and place\n",
                     text.error().c_str());
        return apply_default_window_geometry(app, window);
    }

    auto saved = read_window_state(*text);
    if (!saved) {
        // A file that cannot be read as a geometry would fail the same way at
        // every start; the next save writes a fresh one.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return apply_default_window_geometry(app, window);
    }

    const double cx = saved->x + saved->width / 2;
    const double cy = saved->y + saved->height / 2;
    auto monitors = app.available_monitors();
    if (!monitors) return std::unexpected(monitors.error());
    std::optional<shell::Monitor> monitor = monitor_containing(*monitors, cx, cy);
    if (!monitor) {
        // The display it was on may be gone: fall back to where the window is now.
        auto fallback = current_or_primary_monitor(app, window);
        if (!fallback) return std::unexpected(fallback.error());
        monitor = *fallback;
    }
    const SavedWindowState held =
        monitor ? hold_inside_work_area(*saved, logical_work_area(*monitor)) : *saved;

    auto maximized = window.is_maximized();
    if (!maximized) return std::unexpected(maximized.error());
    // A maximised window would ignore the new size and position.
    if (*maximized) {
        if (auto done = window.unmaximize(); !done) return done;
    }
    if (auto placed = place_window(window, held.x, held.y, held.width, held.height); !placed) {
        return placed;
    }
    if (held.maximized) return window.maximize();
    return {};
}

bool hidden_window_reachable(const shell::Reachability& reachability) {
    return close_action(reachability) == CloseAction::Hide;
}

shell::Status hide_main_window(shell::Application& app, shell::Window& window,
                               const std::filesystem::path& data_folder) {
    close_note_preview_window(app);
    if (auto saved = save_main_window_state(app, window, data_folder); !saved) return saved;
    if (auto hidden = window.hide(); !hidden) return hidden;
    notice_hidden_window(app);
    return {};
}

namespace {

/// After asking the window manager to minimise: one that left the window as it
/// was (sway, or none at all) is remembered, and closing acts again without it.
void check_minimized(shell::Application& app, const std::filesystem::path& data_folder) {
    shell::Window* window = app.window(kMainWindowLabel);
    if (window == nullptr) return;
    auto visible = window->is_visible();
    auto minimized = window->is_minimized();
    if (!visible || !minimized || !*visible || *minimized) return;
    app.note_minimize_ignored();
    (void)close_main_window(app, *window, data_folder);
}

}  // namespace

shell::Status close_main_window(shell::Application& app, shell::Window& window,
                                const std::filesystem::path& data_folder) {
    switch (close_action(app.reachability())) {
        case CloseAction::Hide:
            return hide_main_window(app, window, data_folder);
        case CloseAction::Quit:
            quit_application(app, data_folder);
            return {};
        case CloseAction::Minimize:
            break;
    }
    close_note_preview_window(app);
    if (auto saved = save_main_window_state(app, window, data_folder); !saved) return saved;
    if (auto minimized = window.minimize(); !minimized) return minimized;
    app.post([&app, data_folder] { check_minimized(app, data_folder); }, kMinimizeCheckMs);
    return {};
}

namespace {

shell::Status show_window(shell::Window& window, bool minimized) {
    // Hidden or minimised: bring it back; a minimised window is never hidden.
    if (minimized) {
        if (auto done = window.unminimize(); !done) return done;
    }
    if (auto done = window.show(); !done) return done;
    return window.set_focus();
}

}  // namespace

shell::Status show_main_window(shell::Application& app) {
    shell::Window* window = app.window(kMainWindowLabel);
    if (window == nullptr) return missing_main_window();
    auto minimized = window->is_minimized();
    if (!minimized) return std::unexpected(minimized.error());
    return show_window(*window, *minimized);
}

void handle_instance_request(shell::Application& app, const std::filesystem::path& data_folder,
                             shell::InstanceRequest request) {
    switch (request) {
        case shell::InstanceRequest::Show:
            (void)show_main_window(app);
            return;
        case shell::InstanceRequest::Toggle:
            (void)toggle_main_window(app, data_folder);
            return;
    }
}

shell::Status toggle_main_window(shell::Application& app,
                                 const std::filesystem::path& data_folder) {
    shell::Window* window = app.window(kMainWindowLabel);
    if (window == nullptr) return missing_main_window();

    auto visible = window->is_visible();
    if (!visible) return std::unexpected(visible.error());
    auto minimized = window->is_minimized();
    if (!minimized) return std::unexpected(minimized.error());

    if (*visible && !*minimized) return hide_main_window(app, *window, data_folder);
    return show_window(*window, *minimized);
}

}  // namespace quillmere::desktop
