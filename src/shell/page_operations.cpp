/*
 * Maps the operation names a page may call to handlers and runs them. run_page_operation looks the
 * name up in one table, which is built on first use; each entry receives the application, the
 * calling window, the JSON arguments and a PageAnswer callback. Most entries are wrapped by
 * on_window, on_window_of_app or on_app, which resolve the target window where needed and pass the
 * handler's Result<json> straight to answer. The dialog entries instead hand a copy of answer to
 * the application and reply only when the dialog closes. Failures reach the page as an unexpected
 * string message, never as a thrown exception.
 */
#include "shell/page_operations.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "shell/page_options.hpp"

namespace shell {
namespace {

using json = nlohmann::json;
using Operation =
    std::function<void(Application&, Window& caller, const json& args, PageAnswer& answer)>;

// The window an operation acts on: the one named by "label", else the caller.
Result<Window*> target_window(Application& app, Window& caller, const json& args,
                              std::string_view op) {
    // A failure to read "label" is passed back unchanged. When no label is given the caller is the
    // target, and only a label that matches no window produces the second message.
    auto label = optional_string(args, "label", op);
    if (!label) return std::unexpected(label.error());
    if (!*label) return &caller;
    Window* window = app.window(**label);
    if (!window) return std::unexpected("there is no window with the label " + **label);
    return window;
}

// Wraps a getter's result as JSON and keeps its error message unchanged; for example, a
// Result<bool> holding true becomes json true.
template <typename T>
Result<json> to_json(const Result<T>& result) {
    if (!result) return std::unexpected(result.error());
    return json(*result);
}

// Operations that change something answer null on success, so the page receives a value for every
// call.
Result<json> done(const Status& status) {
    if (!status) return std::unexpected(status.error());
    return json(nullptr);
}

// An operation on the target window that answers at once.
template <typename Fn>
Operation on_window(std::string op, Fn fn) {
    // op is moved into the closure so that target_window can name the operation in its messages.
    // The window is looked up on every call, not when the table is built.
    return [op = std::move(op), fn](Application& app, Window& caller, const json& args,
                                    PageAnswer& answer) {
        auto window = target_window(app, caller, args, op);
        // Returning the answer call both replies and leaves, so fn never runs when the window
        // cannot be resolved.
        if (!window) return answer(std::unexpected(window.error()));
        answer(fn(**window, args));
    };
}

// An operation on the target window that asks the application.
template <typename Fn>
Operation on_window_of_app(std::string op, Fn fn) {
    return [op = std::move(op), fn](Application& app, Window& caller, const json& args,
                                    PageAnswer& answer) {
        auto window = target_window(app, caller, args, op);
        if (!window) return answer(std::unexpected(window.error()));
        answer(fn(app, **window, args));
    };
}

// No "label" is resolved here; the handler gets the caller itself and reads any arguments it needs
// on its own.
template <typename Fn>
Operation on_app(Fn fn) {
    return [fn](Application& app, Window& caller, const json& args, PageAnswer& answer) {
        answer(fn(app, caller, args));
    };
}

// A coordinate of the desktop: the number cut to a whole one, held inside what
// an int can carry (a page may send 1e300).
int coordinate(const json& number) {
    // Converting through double and clamping keeps the cast in range. For example, 1e300 becomes
    // 2147483647, -1e300 becomes the int minimum, and 12.9 becomes 12 because the cast truncates
    // toward zero.
    constexpr double lowest = std::numeric_limits<int>::min();
    constexpr double highest = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(number.get<double>(), lowest, highest));
}

Result<json> monitor_or_null(const Result<std::optional<Monitor>>& monitor) {
    if (!monitor) return std::unexpected(monitor.error());
    // A query that succeeds but finds no monitor answers null rather than an error.
    return *monitor ? monitor_json(**monitor) : json(nullptr);
}

Result<json> emit_to(Application& app, const json& args) {
    auto event = required_string(args, "event", "event.emit_to");
    if (!event) return std::unexpected(event.error());
    std::string target;
    // The target may be a label string or an object whose "label" is a string. Any other shape,
    // including an absent target, is reported as a missing argument.
    auto it = args.find("target");
    if (it != args.end() && it->is_string()) {
        target = it->get<std::string>();
    } else if (it != args.end() && it->is_object() && it->contains("label") &&
               (*it)["label"].is_string()) {
        target = (*it)["label"].get<std::string>();
    } else {
        return std::unexpected(std::string("missing argument `target` for event.emit_to"));
    }
    // A missing payload is sent as null.
    app.emit_to(target, *event, args.value("payload", json(nullptr)));
    return json(nullptr);
}

Result<json> create_webview(Application& app, const json& args) {
    auto definition = window_definition_from_options(args);
    if (!definition) return std::unexpected(definition.error());
    // The label must be unused and any parent must already exist. Both checks happen before
    // create_window is called.
    if (app.window(definition->label)) {
        return std::unexpected("a window with the label " + definition->label + " already exists");
    }
    if (definition->parent && !app.window(*definition->parent)) {
        return std::unexpected("there is no window with the label " + *definition->parent);
    }
    auto window = app.create_window(*definition);
    if (!window) return std::unexpected(window.error());
    return json(nullptr);
}

const std::map<std::string, Operation, std::less<>>& operations() {
    // The lambda runs once, on the first call, to fill this function-local static. The table is
    // only read afterwards.
    static const std::map<std::string, Operation, std::less<>> table = [] {
        std::map<std::string, Operation, std::less<>> t;

        // The application's identity.
        t["app.name"] = on_app([](Application& app, Window&, const json&) -> Result<json> {
            return app.identity().product_name;
        });
        t["app.version"] = on_app([](Application& app, Window&, const json&) -> Result<json> {
            return app.identity().version;
        });
        t["app.identifier"] = on_app([](Application& app, Window&, const json&) -> Result<json> {
            return app.identity().identifier;
        });
        t["app.shell_version"] = on_app([](Application& app, Window&, const json&) -> Result<json> {
            return app.shell_version();
        });

        // Events between windows.
        t["event.emit"] = on_app([](Application& app, Window&, const json& args) -> Result<json> {
            auto event = required_string(args, "event", "event.emit");
            if (!event) return std::unexpected(event.error());
            app.emit(*event, args.value("payload", json(nullptr)));
            return json(nullptr);
        });
        t["event.emit_to"] =
            on_app([](Application& app, Window&, const json& args) { return emit_to(app, args); });
        t["event.listen"] =
            on_app([](Application&, Window& caller, const json& args) -> Result<json> {
                auto event = required_string(args, "event", "event.listen");
                if (!event) return std::unexpected(event.error());
                caller.listen(*event);
                return json(nullptr);
            });
        t["event.unlisten"] =
            on_app([](Application&, Window& caller, const json& args) -> Result<json> {
                auto event = required_string(args, "event", "event.unlisten");
                if (!event) return std::unexpected(event.error());
                caller.unlisten(*event);
                return json(nullptr);
            });

        // Window queries.
        t["window.list"] = on_app([](Application& app, Window&, const json&) -> Result<json> {
            json labels = json::array();
            for (Window* window : app.windows()) labels.push_back(window->label());
            return labels;
        });
        // Copying the std::function makes webview.list behave exactly like window.list.
        t["webview.list"] = t["window.list"];
        t["window.scale_factor"] = on_window("window.scale_factor", [](Window& w, const json&) {
            return to_json(w.scale_factor());
        });
        // These helpers are captured by copy in the handlers below through [=], so the handlers
        // keep working after this builder lambda has returned.
        const auto position = [](const Result<PhysicalPosition>& p) -> Result<json> {
            if (!p) return std::unexpected(p.error());
            return position_json(*p);
        };
        const auto size = [](const Result<PhysicalSize>& s) -> Result<json> {
            if (!s) return std::unexpected(s.error());
            return size_json(*s);
        };
        t["window.inner_position"] =
            on_window("window.inner_position",
                      [=](Window& w, const json&) { return position(w.inner_position()); });
        t["window.outer_position"] =
            on_window("window.outer_position",
                      [=](Window& w, const json&) { return position(w.outer_position()); });
        t["window.inner_size"] = on_window(
            "window.inner_size", [=](Window& w, const json&) { return size(w.inner_size()); });
        t["window.outer_size"] = on_window(
            "window.outer_size", [=](Window& w, const json&) { return size(w.outer_size()); });
        // A webview reports its window's inner position, and webview.size below likewise reports
        // the inner size.
        t["webview.position"] = on_window("webview.position", [=](Window& w, const json&) {
            return position(w.inner_position());
        });
        t["webview.size"] =
            on_window("webview.size", [=](Window& w, const json&) { return size(w.inner_size()); });
        t["window.is_visible"] = on_window(
            "window.is_visible", [](Window& w, const json&) { return to_json(w.is_visible()); });
        t["window.is_minimized"] = on_window("window.is_minimized", [](Window& w, const json&) {
            return to_json(w.is_minimized());
        });
        t["window.is_maximized"] = on_window("window.is_maximized", [](Window& w, const json&) {
            return to_json(w.is_maximized());
        });
        t["window.is_focused"] = on_window(
            "window.is_focused", [](Window& w, const json&) { return to_json(w.is_focused()); });
        t["window.is_fullscreen"] = on_window("window.is_fullscreen", [](Window& w, const json&) {
            return to_json(w.is_fullscreen());
        });
        t["window.is_decorated"] = on_window("window.is_decorated", [](Window& w, const json&) {
            return to_json(w.is_decorated());
        });
        t["window.is_resizable"] = on_window("window.is_resizable", [](Window& w, const json&) {
            return to_json(w.is_resizable());
        });
        t["window.is_always_on_top"] =
            on_window("window.is_always_on_top",
                      [](Window& w, const json&) { return to_json(w.is_always_on_top()); });
        t["window.is_maximizable"] =
            on_window("window.is_maximizable", [](Window& w, const json&) -> Result<json> {
                // These flags come from the definition the window was created with, not from
                // querying the window. A window counts as maximizable only when it is both
                // maximizable and resizable there.
                return w.definition().maximizable && w.definition().resizable;
            });
        t["window.is_minimizable"] = on_window(
            "window.is_minimizable",
            [](Window& w, const json&) -> Result<json> { return w.definition().minimizable; });
        t["window.is_closable"] = on_window(
            "window.is_closable",
            [](Window& w, const json&) -> Result<json> { return w.definition().closable; });
        // The window's alive() state is what the page receives as "enabled".
        t["window.is_enabled"] = on_window(
            "window.is_enabled", [](Window& w, const json&) -> Result<json> { return w.alive(); });
        t["window.title"] =
            on_window("window.title", [](Window& w, const json&) { return to_json(w.title()); });
        // The theme follows the application's dark preference for every window. The target window
        // is still resolved, so an unknown label fails, but it is not consulted.
        t["window.theme"] = on_window_of_app(
            "window.theme", [](Application& app, Window&, const json&) -> Result<json> {
                return app.prefers_dark_theme() ? "dark" : "light";
            });
        t["window.current_monitor"] =
            on_window("window.current_monitor",
                      [](Window& w, const json&) { return monitor_or_null(w.current_monitor()); });
        t["window.primary_monitor"] = on_app([](Application& app, Window&, const json&) {
            return monitor_or_null(app.primary_monitor());
        });
        t["window.available_monitors"] =
            on_app([](Application& app, Window&, const json&) -> Result<json> {
                auto monitors = app.available_monitors();
                if (!monitors) return std::unexpected(monitors.error());
                json list = json::array();
                for (const Monitor& m : *monitors) list.push_back(monitor_json(m));
                return list;
            });
        t["window.monitor_from_point"] = on_app([](Application& app, Window&,
                                                   const json& args) -> Result<json> {
            // Both coordinates must be JSON numbers. Integers and fractions both pass, and
            // coordinate then cuts them to ints.
            if (!args.contains("x") || !args["x"].is_number() || !args.contains("y") ||
                !args["y"].is_number()) {
                return std::unexpected(
                    std::string("window.monitor_from_point needs numbers `x` and `y`"));
            }
            return monitor_or_null(app.monitor_at(coordinate(args["x"]), coordinate(args["y"])));
        });
        t["window.cursor_position"] =
            on_app([](Application& app, Window&, const json&) -> Result<json> {
                auto cursor = app.cursor_position();
                if (!cursor) return std::unexpected(cursor.error());
                // The cursor position is answered as an object with x and y members.
                return json{{"x", cursor->x}, {"y", cursor->y}};
            });

        // Window changes.
        t["window.show"] =
            on_window("window.show", [](Window& w, const json&) { return done(w.show()); });
        t["window.hide"] =
            on_window("window.hide", [](Window& w, const json&) { return done(w.hide()); });
        t["window.minimize"] =
            on_window("window.minimize", [](Window& w, const json&) { return done(w.minimize()); });
        t["window.maximize"] =
            on_window("window.maximize", [](Window& w, const json&) { return done(w.maximize()); });
        t["window.unmaximize"] = on_window(
            "window.unmaximize", [](Window& w, const json&) { return done(w.unmaximize()); });
        t["window.toggle_maximize"] =
            on_window("window.toggle_maximize", [](Window& w, const json&) -> Result<json> {
                // The current state is read first, so a failed query answers its error and neither
                // change is made. If the window is maximized it is unmaximized, otherwise it is
                // maximized.
                auto maximized = w.is_maximized();
                if (!maximized) return std::unexpected(maximized.error());
                return done(*maximized ? w.unmaximize() : w.maximize());
            });
        t["window.start_dragging"] = on_window("window.start_dragging", [](Window& w, const json&) {
            return done(w.start_dragging());
        });
        t["window.destroy"] =
            on_window("window.destroy", [](Window& w, const json&) { return done(w.destroy()); });
        t["window.close"] =
            on_window("window.close", [](Window& w, const json&) { return done(w.close()); });
        t["window.set_title"] =
            on_window("window.set_title", [](Window& w, const json& args) -> Result<json> {
                auto title = required_string(args, "title", "window.set_title");
                if (!title) return std::unexpected(title.error());
                return done(w.set_title(*title));
            });
        t["window.set_always_on_top"] =
            on_window("window.set_always_on_top", [](Window& w, const json& args) -> Result<json> {
                // Only a JSON boolean is accepted, so 0, 1 or "true" are refused with this
                // message.
                if (!args.contains("alwaysOnTop") || !args["alwaysOnTop"].is_boolean()) {
                    return std::unexpected(
                        std::string("invalid argument `alwaysOnTop` for window.set_always_on_top: "
                                    "expected true or false"));
                }
                return done(w.set_always_on_top(args["alwaysOnTop"].get<bool>()));
            });

        // Web views.
        t["webview.create"] = on_app(
            [](Application& app, Window&, const json& args) { return create_webview(app, args); });
        // Creating a window and creating a webview are the same operation.
        t["window.create"] = t["webview.create"];
        t["webview.toggle_devtools"] =
            on_window("webview.toggle_devtools",
                      [](Window& w, const json&) { return done(w.toggle_devtools()); });

        // Dialogs: they answer when they close.
        t["dialog.confirm"] = [](Application& app, Window& caller, const json& args,
                                 PageAnswer& answer) {
            // answer is copied into the callback because the PageAnswer reference given to this
            // handler is run_page_operation's parameter, which ends when that call returns. The
            // page gets true or false when the dialog closes.
            app.ask_confirm(caller, confirm_request_from_args(args),
                            [answer](bool yes) { answer(json(yes)); });
        };
        t["dialog.message"] = [](Application& app, Window& caller, const json& args,
                                 PageAnswer& answer) {
            app.show_message(caller, confirm_request_from_args(args),
                             [answer] { answer(json(nullptr)); });
        };
        // What the user picks here is the only place a page may later have written to
        // (ChosenPaths): a saved file, or a chosen folder.
        t["dialog.save"] = [](Application& app, Window& caller, const json& args,
                              PageAnswer& answer) {
            // app is captured by reference, so the Application must outlive the dialog. A chosen
            // path is recorded through note_chosen_in_dialog before the answer is sent, and a
            // cancelled dialog answers null.
            app.ask_save_path(caller, save_request_from_args(args),
                              [&app, answer](std::optional<std::string> path) {
                                  if (path) app.note_chosen_in_dialog(*path);
                                  answer(path ? json(*path) : json(nullptr));
                              });
        };
        t["dialog.open"] = [](Application& app, Window& caller, const json& args,
                              PageAnswer& answer) {
            // request is copied into the callback so that its directory and multiple flags are
            // still available when the dialog closes.
            const OpenDialogRequest request = open_request_from_args(args);
            app.ask_open_paths(
                caller, request,
                [&app, answer, request](std::optional<std::vector<std::string>> paths) {
                    if (!paths) return answer(json(nullptr));
                    // Only chosen folders are recorded; opened files are not.
                    if (request.directory) {
                        for (const std::string& path : *paths) app.note_chosen_in_dialog(path);
                    }
                    // With multiple the page gets an array of paths, otherwise it gets just the
                    // first path, which requires the list to be non-empty.
                    answer(request.multiple ? json(*paths) : json(paths->front()));
                });
        };

        // The system opener.
        t["opener.open_url"] =
            on_app([](Application& app, Window&, const json& args) -> Result<json> {
                auto url = required_string(args, "url", "opener.open_url");
                if (!url) return std::unexpected(url.error());
                return done(app.open_url(*url));
            });
        return t;
    }();
    return table;
}

}  // namespace

void run_page_operation(Application& app, Window& caller, const std::string& name,
                        const nlohmann::json& args, PageAnswer answer) {
    // Any std::exception thrown while looking up or running an operation, such as a nlohmann type
    // error, becomes an error answer carrying its what() text.
    try {
        const auto& table = operations();
        auto it = table.find(name);
        if (it == table.end()) {
            answer(std::unexpected("the shell has no operation " + name));
            return;
        }
        // Handlers receive a reference to this call's answer, so any handler that replies later
        // must keep its own copy, as the dialog entries do.
        it->second(app, caller, args, answer);
    } catch (const std::exception& error) {
        answer(std::unexpected(std::string(error.what())));
    }
}

}  // namespace shell
