/*
 * Dispatches by name the operations a page asks the shell for. operations() builds a table from
 * names to handlers once, and run_page_operation looks a name up and runs its handler, which
 * reports through an Answer callback. on_window wraps handlers that act on the window chosen by an
 * optional label, and on_app wraps those that need the application; both answer before returning.
 * The dialog entries instead give a copy of the callback to a dialog and answer when it closes.
 * Bad arguments and thrown std::exceptions become error answers.
 */
#include "shell/gtk/page_operations.hpp"

#include <gtk/gtk.h>

#include <map>

#include "shell/gtk/dialogs.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/monitors.hpp"
#include "shell/gtk/page_options.hpp"

namespace shell::gtk {
namespace {

using json = nlohmann::json;
using Operation = std::function<void(GtkApp&, WebWindow& caller, const json& args, Answer& answer)>;

// The window an operation acts on: the one named by "label", else the caller.
Result<WebWindow*> target_window(GtkApp& app, WebWindow& caller, const json& args,
                                 std::string_view op) {
    // An error from optional_string passes through unchanged; with no label the caller is the
    // target, and a given label must name an existing window.
    auto label = optional_string(args, "label", op);
    if (!label) return std::unexpected(label.error());
    if (!*label) return &caller;
    WebWindow* window = app.web_window(**label);
    if (!window) return std::unexpected("there is no window with the label " + **label);
    return window;
}

// Carries a shell result into JSON, keeping its error text as it is; any T that nlohmann can
// serialize works.
template <typename T>
Result<json> to_json(const Result<T>& result) {
    if (!result) return std::unexpected(result.error());
    return json(*result);
}

// Operations that only change something answer null when they succeed.
Result<json> done(const Status& status) {
    if (!status) return std::unexpected(status.error());
    return json(nullptr);
}

// An operation on the target window that answers at once.
template <typename Fn>
Operation on_window(std::string op, Fn fn) {
    // op is moved into the closure so errors can name the operation; the window is looked up on
    // each call, so windows created or closed later are seen.
    return
        [op = std::move(op), fn](GtkApp& app, WebWindow& caller, const json& args, Answer& answer) {
            auto window = target_window(app, caller, args, op);
            // Leaves right after the error answer, so fn never runs without a window.
            if (!window) return answer(std::unexpected(window.error()));
            answer(fn(**window, args));
        };
}

template <typename Fn>
Operation on_app(Fn fn) {
    // Unlike on_window, fn always gets the caller and resolves any target itself.
    return [fn](GtkApp& app, WebWindow& caller, const json& args, Answer& answer) {
        answer(fn(app, caller, args));
    };
}

Result<json> monitor_or_null(const Result<std::optional<Monitor>>& monitor) {
    if (!monitor) return std::unexpected(monitor.error());
    // A missing monitor is not an error and answers null; a failed lookup stays an error.
    return *monitor ? monitor_json(**monitor) : json(nullptr);
}

// The target is either a label string or an object with a string label, as in {"target": "main"}
// or {"target": {"label": "main"}}; anything else fails before any event is sent, and a missing
// payload goes out as null.
Result<json> emit_to(GtkApp& app, const json& args) {
    auto event = required_string(args, "event", "event.emit_to");
    if (!event) return std::unexpected(event.error());
    std::string target;
    auto it = args.find("target");
    if (it != args.end() && it->is_string()) {
        target = it->get<std::string>();
    } else if (it != args.end() && it->is_object() && it->contains("label") &&
               (*it)["label"].is_string()) {
        target = (*it)["label"].get<std::string>();
    } else {
        return std::unexpected(std::string("missing argument `target` for event.emit_to"));
    }
    app.emit_to(target, *event, args.value("payload", json(nullptr)));
    return json(nullptr);
}

// The options must parse, the label must be new, and a named parent must exist, checked in that
// order before creation; success answers null, not the window.
Result<json> create_webview(GtkApp& app, const json& args) {
    auto definition = window_definition_from_options(args);
    if (!definition) return std::unexpected(definition.error());
    if (app.web_window(definition->label)) {
        return std::unexpected("a window with the label " + definition->label + " already exists");
    }
    if (definition->parent && !app.web_window(*definition->parent)) {
        return std::unexpected("there is no window with the label " + *definition->parent);
    }
    auto window = app.create_window(*definition);
    if (!window) return std::unexpected(window.error());
    return json(nullptr);
}

// The table is built on the first call; a function-local static is initialized only once, even
// with concurrent first callers.
const std::map<std::string, Operation, std::less<>>& operations() {
    static const std::map<std::string, Operation, std::less<>> table = [] {
        std::map<std::string, Operation, std::less<>> t;

        // The application's identity.
        t["app.name"] = on_app([](GtkApp& app, WebWindow&, const json&) -> Result<json> {
            return app.config().identity.product_name;
        });
        t["app.version"] = on_app([](GtkApp& app, WebWindow&, const json&) -> Result<json> {
            return app.config().identity.version;
        });
        t["app.identifier"] = on_app([](GtkApp& app, WebWindow&, const json&) -> Result<json> {
            return app.config().identity.identifier;
        });
        // Reports the library versions the program runs against, in the form "GTK major.minor,
        // WebKitGTK major.minor.micro".
        t["app.shell_version"] = on_app([](GtkApp&, WebWindow&, const json&) -> Result<json> {
            return "GTK " + std::to_string(gtk_get_major_version()) + "." +
                   std::to_string(gtk_get_minor_version()) + ", WebKitGTK " +
                   std::to_string(webkit_get_major_version()) + "." +
                   std::to_string(webkit_get_minor_version()) + "." +
                   std::to_string(webkit_get_micro_version());
        });

        // Events between windows.
        t["event.emit"] = on_app([](GtkApp& app, WebWindow&, const json& args) -> Result<json> {
            auto event = required_string(args, "event", "event.emit");
            if (!event) return std::unexpected(event.error());
            // A missing payload is sent as null.
            app.emit(*event, args.value("payload", json(nullptr)));
            return json(nullptr);
        });
        t["event.emit_to"] =
            on_app([](GtkApp& app, WebWindow&, const json& args) { return emit_to(app, args); });
        t["event.listen"] =
            on_app([](GtkApp&, WebWindow& caller, const json& args) -> Result<json> {
                auto event = required_string(args, "event", "event.listen");
                if (!event) return std::unexpected(event.error());
                // The subscription is recorded on the calling window only; no label argument is
                // read.
                caller.listen(*event);
                return json(nullptr);
            });
        t["event.unlisten"] =
            on_app([](GtkApp&, WebWindow& caller, const json& args) -> Result<json> {
                auto event = required_string(args, "event", "event.unlisten");
                if (!event) return std::unexpected(event.error());
                caller.unlisten(*event);
                return json(nullptr);
            });

        // Window queries.
        t["window.list"] = on_app([](GtkApp& app, WebWindow&, const json&) -> Result<json> {
            json labels = json::array();
            // Labels come in the order app.windows() gives them.
            for (Window* window : app.windows()) labels.push_back(window->label());
            return labels;
        });
        // Copying the std::function makes the alias share the very same handler.
        t["webview.list"] = t["window.list"];
        t["window.scale_factor"] = on_window("window.scale_factor", [](WebWindow& w, const json&) {
            return to_json(w.scale_factor());
        });
        // position and size turn a geometry result into its JSON form while keeping an error as an
        // error; the window lambdas below capture them by copy.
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
                      [=](WebWindow& w, const json&) { return position(w.inner_position()); });
        t["window.outer_position"] =
            on_window("window.outer_position",
                      [=](WebWindow& w, const json&) { return position(w.outer_position()); });
        t["window.inner_size"] = on_window(
            "window.inner_size", [=](WebWindow& w, const json&) { return size(w.inner_size()); });
        t["window.outer_size"] = on_window(
            "window.outer_size", [=](WebWindow& w, const json&) { return size(w.outer_size()); });
        // The webview's position and size are answered from the window's inner position and size.
        t["webview.position"] = on_window("webview.position", [=](WebWindow& w, const json&) {
            return position(w.inner_position());
        });
        t["webview.size"] = on_window(
            "webview.size", [=](WebWindow& w, const json&) { return size(w.inner_size()); });
        t["window.is_visible"] = on_window(
            "window.is_visible", [](WebWindow& w, const json&) { return to_json(w.is_visible()); });
        t["window.is_minimized"] = on_window("window.is_minimized", [](WebWindow& w, const json&) {
            return to_json(w.is_minimized());
        });
        t["window.is_maximized"] = on_window("window.is_maximized", [](WebWindow& w, const json&) {
            return to_json(w.is_maximized());
        });
        t["window.is_focused"] = on_window(
            "window.is_focused", [](WebWindow& w, const json&) { return to_json(w.is_focused()); });
        t["window.is_fullscreen"] =
            on_window("window.is_fullscreen",
                      [](WebWindow& w, const json&) { return to_json(w.is_fullscreen()); });
        t["window.is_decorated"] = on_window("window.is_decorated", [](WebWindow& w, const json&) {
            return to_json(w.is_decorated());
        });
        t["window.is_resizable"] = on_window("window.is_resizable", [](WebWindow& w, const json&) {
            return to_json(w.is_resizable());
        });
        t["window.is_always_on_top"] =
            on_window("window.is_always_on_top",
                      [](WebWindow& w, const json&) { return to_json(w.is_always_on_top()); });
        t["window.is_maximizable"] =
            on_window("window.is_maximizable", [](WebWindow& w, const json&) -> Result<json> {
                // Reported as maximizable only when the window is also resizable; maximizable true
                // with resizable false answers false.
                return w.definition().maximizable && w.definition().resizable;
            });
        t["window.is_minimizable"] = on_window(
            "window.is_minimizable",
            [](WebWindow& w, const json&) -> Result<json> { return w.definition().minimizable; });
        t["window.is_closable"] = on_window(
            "window.is_closable",
            [](WebWindow& w, const json&) -> Result<json> { return w.definition().closable; });
        // "Enabled" is answered from whether the window is still alive.
        t["window.is_enabled"] =
            on_window("window.is_enabled",
                      [](WebWindow& w, const json&) -> Result<json> { return w.alive(); });
        t["window.title"] =
            on_window("window.title", [](WebWindow& w, const json&) { return to_json(w.title()); });
        // The theme comes from GTK's global dark-theme preference, the same for every window; the
        // target is still resolved, so an unknown label is still an error.
        t["window.theme"] = on_window("window.theme", [](WebWindow&, const json&) -> Result<json> {
            gboolean dark = FALSE;
            g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark,
                         nullptr);
            return dark ? "dark" : "light";
        });
        t["window.current_monitor"] = on_window(
            "window.current_monitor",
            [](WebWindow& w, const json&) { return monitor_or_null(w.current_monitor()); });
        t["window.primary_monitor"] = on_app([](GtkApp& app, WebWindow&, const json&) {
            return monitor_or_null(app.primary_monitor());
        });
        t["window.available_monitors"] =
            on_app([](GtkApp& app, WebWindow&, const json&) -> Result<json> {
                auto monitors = app.available_monitors();
                if (!monitors) return std::unexpected(monitors.error());
                json list = json::array();
                for (const Monitor& m : *monitors) list.push_back(monitor_json(m));
                return list;
            });
        t["window.monitor_from_point"] =
            on_app([](GtkApp&, WebWindow&, const json& args) -> Result<json> {
                // Both coordinates must be JSON numbers; the found monitor is described in
                // physical pixels.
                if (!args.contains("x") || !args["x"].is_number() || !args.contains("y") ||
                    !args["y"].is_number()) {
                    return std::unexpected(
                        std::string("window.monitor_from_point needs numbers `x` and `y`"));
                }
                GdkDisplay* display = gdk_display_get_default();
                GdkMonitor* monitor = gdk_display_get_monitor_at_point(
                    display, args["x"].get<int>(), args["y"].get<int>());
                return monitor ? monitor_json(describe_monitor(display, monitor)) : json(nullptr);
            });
        // The pointer position is in GDK's logical pixels and is multiplied by the scale of the
        // monitor under it, or by 1 off every monitor; logical (100, 50) on a scale-2 monitor
        // answers {"x": 200, "y": 100}.
        t["window.cursor_position"] = on_app([](GtkApp&, WebWindow&, const json&) -> Result<json> {
            GdkDisplay* display = gdk_display_get_default();
            GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
            int x = 0, y = 0;
            GdkScreen* screen = nullptr;
            gdk_device_get_position(pointer, &screen, &x, &y);
            GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
            const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
            return json{{"x", x * scale}, {"y", y * scale}};
        });

        // Window changes.
        t["window.show"] =
            on_window("window.show", [](WebWindow& w, const json&) { return done(w.show()); });
        t["window.hide"] =
            on_window("window.hide", [](WebWindow& w, const json&) { return done(w.hide()); });
        t["window.minimize"] = on_window(
            "window.minimize", [](WebWindow& w, const json&) { return done(w.minimize()); });
        t["window.maximize"] = on_window(
            "window.maximize", [](WebWindow& w, const json&) { return done(w.maximize()); });
        t["window.unmaximize"] = on_window(
            "window.unmaximize", [](WebWindow& w, const json&) { return done(w.unmaximize()); });
        t["window.toggle_maximize"] =
            on_window("window.toggle_maximize", [](WebWindow& w, const json&) -> Result<json> {
                // Reads the current state first; if that read fails, its error is the answer and
                // nothing changes.
                auto maximized = w.is_maximized();
                if (!maximized) return std::unexpected(maximized.error());
                return done(*maximized ? w.unmaximize() : w.maximize());
            });
        t["window.start_dragging"] =
            on_window("window.start_dragging",
                      [](WebWindow& w, const json&) { return done(w.start_dragging()); });
        t["window.destroy"] = on_window(
            "window.destroy", [](WebWindow& w, const json&) { return done(w.destroy()); });
        t["window.close"] =
            on_window("window.close", [](WebWindow& w, const json&) -> Result<json> {
                // A closed window answers an error instead of reaching gtk_window_close.
                if (!w.alive())
                    return std::unexpected("the window " + w.label() + " has been closed");
                gtk_window_close(w.gtk_window());  // a close request, as from the title bar
                return json(nullptr);
            });
        t["window.set_title"] =
            on_window("window.set_title", [](WebWindow& w, const json& args) -> Result<json> {
                auto title = required_string(args, "title", "window.set_title");
                if (!title) return std::unexpected(title.error());
                return done(w.set_title(*title));
            });
        t["window.set_always_on_top"] = on_window(
            "window.set_always_on_top", [](WebWindow& w, const json& args) -> Result<json> {
                // Only a JSON boolean is accepted, so 1 or "true" gets this message.
                if (!args.contains("alwaysOnTop") || !args["alwaysOnTop"].is_boolean()) {
                    return std::unexpected(
                        std::string("invalid argument `alwaysOnTop` for window.set_always_on_top: "
                                    "expected true or false"));
                }
                return done(w.set_always_on_top(args["alwaysOnTop"].get<bool>()));
            });

        // Web views.
        t["webview.create"] = on_app(
            [](GtkApp& app, WebWindow&, const json& args) { return create_webview(app, args); });
        t["window.create"] = t["webview.create"];
        t["webview.toggle_devtools"] =
            on_window("webview.toggle_devtools", [](WebWindow& w, const json&) -> Result<json> {
                if (!w.alive())
                    return std::unexpected("the window " + w.label() + " has been closed");
                // Developer extras are a setting of the web view; when they are off, no inspector
                // opens and the page is told how to turn them on.
                WebKitSettings* settings = webkit_web_view_get_settings(w.web_view());
                if (!webkit_settings_get_enable_developer_extras(settings)) {
                    return std::unexpected(
                        std::string("the developer tools are off; start the program with "
                                    "QUILLMERE_DEVTOOLS=1"));
                }
                WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.web_view());
                // An inspector that is attached or has its own web view counts as open and is
                // closed; otherwise it is shown, so repeated calls alternate.
                if (webkit_web_inspector_is_attached(inspector) ||
                    webkit_web_inspector_get_web_view(inspector)) {
                    webkit_web_inspector_close(inspector);
                } else {
                    webkit_web_inspector_show(inspector);
                }
                return json(nullptr);
            });

        // Dialogs: they answer when they close.
        t["dialog.confirm"] = [](GtkApp&, WebWindow& caller, const json& args, Answer& answer) {
            ask_confirm(caller.gtk_window(), confirm_request_from_args(args),
                        [answer](bool yes) { answer(json(yes)); });
        };
        // Answers null once the message is dismissed.
        t["dialog.message"] = [](GtkApp&, WebWindow& caller, const json& args, Answer& answer) {
            show_message(caller.gtk_window(), confirm_request_from_args(args),
                         [answer] { answer(json(nullptr)); });
        };
        // What the user picks here is the only place a page may later have written to
        // (ChosenPaths): a saved file, or a chosen folder.
        t["dialog.save"] = [](GtkApp& app, WebWindow& caller, const json& args, Answer& answer) {
            // app is captured by reference and so must outlive the dialog; a cancelled dialog
            // answers null and records nothing.
            ask_save_path(caller.gtk_window(), save_request_from_args(args),
                          [&app, answer](std::optional<std::string> path) {
                              if (path) app.note_chosen_in_dialog(*path);
                              answer(path ? json(*path) : json(nullptr));
                          });
        };
        t["dialog.open"] = [](GtkApp& app, WebWindow& caller, const json& args, Answer& answer) {
            // request is copied into the callback, so its directory and multiple flags are still
            // there when the dialog closes.
            const OpenDialogRequest request = open_request_from_args(args);
            ask_open_paths(caller.gtk_window(), request,
                           [&app, answer, request](std::optional<std::vector<std::string>> paths) {
                               if (!paths) return answer(json(nullptr));
                               // Only chosen folders are recorded; opened files are not, as the
                               // ChosenPaths comment above allows.
                               if (request.directory) {
                                   for (const std::string& path : *paths)
                                       app.note_chosen_in_dialog(path);
                               }
                               // With multiple off, the answer is the first path alone; ["/a"]
                               // answers "/a".
                               answer(request.multiple ? json(*paths) : json(paths->front()));
                           });
        };

        // The system opener.
        t["opener.open_url"] =
            on_app([](GtkApp& app, WebWindow&, const json& args) -> Result<json> {
                // The URL goes to the app as given; the answer is null, or the app's error.
                auto url = required_string(args, "url", "opener.open_url");
                if (!url) return std::unexpected(url.error());
                return done(app.open_url(*url));
            });
        return t;
    }();
    return table;
}

}  // namespace

// Unknown names, and std::exceptions thrown while building the table or running a handler, become
// error answers; dialog handlers answer later through their own copy of answer.
void run_page_operation(GtkApp& app, WebWindow& caller, const std::string& name,
                        const nlohmann::json& args, Answer answer) {
    try {
        const auto& table = operations();
        auto it = table.find(name);
        if (it == table.end()) {
            answer(std::unexpected("the shell has no operation " + name));
            return;
        }
        // answer goes to the handler by reference, so any handler that answers later must copy it.
        it->second(app, caller, args, answer);
    } catch (const std::exception& error) {
        answer(std::unexpected(std::string(error.what())));
    }
}

}  // namespace shell::gtk
