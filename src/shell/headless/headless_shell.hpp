// An in-memory shell: windows, monitors and events with no display, for tests
// and for quillmere-invoke.
//
//   shell::headless::HeadlessApplication app;
//   app.set_monitors({shell::headless::monitor("A", {0, 0, 1512, 982}, {0, 25, 1512, 945}, 1.0)});
//   auto& w = app.add_window("main");
//   w.set_outer_position({100, 100}).set_inner_size({540, 720});
//   w.fail("outer_position", "boom");          // every later outer_position() answers "boom"
//   ... run the code under test ...
//   EXPECT_TRUE(w.called("set_position"));
//   EXPECT_EQ(w.changes(), (std::vector<std::string>{"unmaximize", "set_size", "set_position"}));
//
// Geometry: positions and sizes are kept in physical pixels. set_position and
// set_size take logical values and multiply by the window's scale factor,
// rounding to the nearest pixel. The outer frame is the inner one plus the frame
// insets (none unless set_frame_insets is used). maximize/minimize only change the
// state flags, never the geometry. No window event is raised by these changes; use
// HeadlessApplication::dispatch_event to deliver one to the installed handler.
//
// The window's monitor is, unless set_monitor pinned one, the first monitor whose
// frame holds the window's centre (none when no monitor does). Its scale factor is
// the one set with set_scale_factor, else that monitor's, else 1.
//
// Every operation, query or change, is recorded (calls(), operations(),
// changes()) even when it fails. A failing change leaves the state unchanged.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/bridge.hpp"
#include "shell/shell.hpp"

namespace shell::headless {

/// One recorded operation with its arguments (empty object when it takes none).
struct Call {
    std::string operation;
    nlohmann::json args;
    bool failed = false;
};

/// Builds a Monitor from {x, y, width, height} rectangles in physical pixels.
Monitor monitor(std::string name, PhysicalRect frame, PhysicalRect work_area, double scale = 1.0);
PhysicalRect rect(std::int64_t x, std::int64_t y, std::uint32_t width, std::uint32_t height);

/// Failure injection shared by windows and the application.
class FailureSwitches {
public:
    /// Every later call of `operation` fails with `message` (until cleared).
    void fail(const std::string& operation, std::string message);
    /// Only the next call of `operation` fails.
    void fail_once(const std::string& operation, std::string message);
    void clear_failure(const std::string& operation);
    void clear_failures();
    /// The message the next call of `operation` must fail with, if any (consumes a once).
    std::optional<std::string> take(const std::string& operation) const;

private:
    struct Failure {
        std::string message;
        bool once = false;
    };
    mutable std::map<std::string, Failure> m_failures;
};

/// The call log shared by windows and the application.
class CallLog {
public:
    const std::vector<Call>& calls() const { return m_calls; }
    /// Names of all recorded operations, in order.
    std::vector<std::string> operations() const;
    /// The calls of one operation, in order.
    std::vector<Call> calls_of(std::string_view operation) const;
    bool called(std::string_view operation) const { return call_count(operation) > 0; }
    std::size_t call_count(std::string_view operation) const;
    void clear_calls() { m_calls.clear(); }
    // Queries record too, so the log is kept even from const members.
    void record(std::string operation, nlohmann::json args, bool failed) const {
        m_calls.push_back({std::move(operation), std::move(args), failed});
    }

private:
    mutable std::vector<Call> m_calls;
};

class HeadlessApplication;

class HeadlessWindow final : public Window, public FailureSwitches, public CallLog {
public:
    HeadlessWindow(HeadlessApplication& app, WindowDefinition definition);

    // Test set-up; each returns the window for chaining. None is recorded.
    HeadlessWindow& set_visible(bool visible);
    HeadlessWindow& set_minimized(bool minimized);
    /// Acts as a window manager that ignores minimising: minimize() is recorded
    /// and succeeds but leaves the window as it was.
    HeadlessWindow& ignore_minimize(bool ignore);
    HeadlessWindow& set_maximized(bool maximized);
    HeadlessWindow& set_focused(bool focused);
    HeadlessWindow& set_outer_position(PhysicalPosition position);
    HeadlessWindow& set_inner_size(PhysicalSize size);
    /// Frame around the page, physical pixels; outer = inner + insets.
    HeadlessWindow& set_frame_insets(std::uint32_t left, std::uint32_t top, std::uint32_t right,
                                     std::uint32_t bottom);
    /// Pins the window's scale factor; nullopt follows the monitor again.
    HeadlessWindow& set_scale_factor(std::optional<double> scale);
    /// Pins current_monitor() to `monitor` (nullopt: the shell cannot tell).
    HeadlessWindow& set_monitor(std::optional<Monitor> monitor);
    /// Goes back to finding the monitor from the window's centre.
    HeadlessWindow& follow_monitors();
    /// Answers call_page("function_name", ...) with `answer`'s result.
    HeadlessWindow& on_page_call(
        const std::string& function_name,
        std::function<Result<nlohmann::json>(const nlohmann::json&)> answer);

    // What happened, for assertions.
    bool destroyed() const { return m_destroyed; }
    /// True while the page listens for `event` (event.listen, not yet unlistened).
    bool listens(const std::string& event) const { return m_listening.contains(event); }
    bool devtools_open() const { return m_devtools_open; }
    const std::vector<std::string>& scripts() const { return m_scripts; }
    /// Names of the recorded changes (every operation that is not a query), in order.
    std::vector<std::string> changes() const;
    PhysicalRect outer_rect() const;

    // shell::Window
    const std::string& label() const override { return m_definition.label; }
    Result<bool> is_visible() const override;
    Result<bool> is_minimized() const override;
    Result<bool> is_maximized() const override;
    Result<bool> is_focused() const override;
    Result<PhysicalPosition> outer_position() const override;
    Result<PhysicalSize> outer_size() const override;
    Result<PhysicalPosition> inner_position() const override;
    Result<PhysicalSize> inner_size() const override;
    Result<double> scale_factor() const override;
    Result<std::string> title() const override;
    Result<std::optional<Monitor>> current_monitor() const override;
    Status show() override;
    Status hide() override;
    Status set_focus() override;
    Status minimize() override;
    Status unminimize() override;
    Status maximize() override;
    Status unmaximize() override;
    Status set_size(LogicalSize size) override;
    Status set_position(LogicalPosition position) override;
    Status set_physical_position(PhysicalPosition position) override;
    Status set_title(const std::string& title) override;
    Status set_always_on_top(bool on_top) override;
    Status set_icon(const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                    std::uint32_t height) override;
    Status start_dragging() override;
    Status destroy() override;
    void evaluate_script(const std::string& script) override;
    void call_page(const std::string& function_name, const nlohmann::json& argument,
                   unsigned timeout_ms, std::function<void(Result<nlohmann::json>)> done) override;
    bool alive() const override { return !m_destroyed; }
    const WindowDefinition& definition() const override { return m_definition; }
    /// Never fullscreen; decorated and resizable as the definition says.
    Result<bool> is_fullscreen() const override;
    Result<bool> is_decorated() const override;
    Result<bool> is_resizable() const override;
    Result<bool> is_always_on_top() const override;
    /// Raises CloseRequested through HeadlessApplication::dispatch_event: the
    /// window is destroyed unless the handler keeps it.
    Status close() override;
    /// Opens or closes the (imaginary) developer tools; see devtools_open().
    Status toggle_devtools() override;
    void listen(const std::string& event) override;
    void unlisten(const std::string& event) override;

private:
    // Records the call; the failure message when one is injected.
    std::optional<std::string> begin(const std::string& operation,
                                     nlohmann::json args = nlohmann::json::object()) const;
    Status change(const std::string& operation, nlohmann::json args,
                  const std::function<void()>& apply);
    double current_scale() const;
    std::optional<Monitor> monitor_now() const;

    HeadlessApplication& m_app;
    WindowDefinition m_definition;
    std::string m_title;
    bool m_visible = true;
    bool m_minimized = false;
    bool m_ignore_minimize = false;
    bool m_maximized = false;
    bool m_focused = false;
    bool m_always_on_top = false;
    bool m_destroyed = false;
    PhysicalPosition m_outer_position;
    PhysicalSize m_inner_size;
    std::uint32_t m_insets[4] = {0, 0, 0, 0};  // left, top, right, bottom
    std::optional<double> m_scale;
    bool m_monitor_pinned = false;
    std::optional<Monitor> m_monitor;
    std::vector<std::string> m_scripts;
    std::map<std::string, std::function<Result<nlohmann::json>(const nlohmann::json&)>>
        m_page_functions;
    std::map<std::string, int> m_listening;
    bool m_devtools_open = false;
};

/// What the dialogs answer, as the user would close them.
struct DialogAnswers {
    bool confirm = true;                           // OK
    std::optional<std::string> save;               // none: cancelled
    std::optional<std::vector<std::string>> open;  // none: cancelled
};

/// How post() runs its callbacks.
enum class PostMode {
    Immediate,  // at once, inside post(), whatever the delay (the default)
    Queued,     // kept until run_posted() (delays are recorded, not waited for)
};

class HeadlessApplication final : public Application, public FailureSwitches, public CallLog {
public:
    HeadlessApplication();
    ~HeadlessApplication() override;
    HeadlessApplication(const HeadlessApplication&) = delete;
    HeadlessApplication& operator=(const HeadlessApplication&) = delete;

    /// Adds a window as the definition gives it (visible, focus, title), its size
    /// and position (0, 0 when none) taken as physical pixels.
    HeadlessWindow& add_window(const std::string& label);
    HeadlessWindow& add_window(const WindowDefinition& definition);
    /// The live window with this label, as the headless type (nullptr if none).
    HeadlessWindow* headless_window(const std::string& label);

    HeadlessApplication& set_monitors(std::vector<Monitor> monitors);
    /// Pins the primary monitor (nullopt: none); by default it is the first monitor.
    HeadlessApplication& set_primary_monitor(std::optional<Monitor> monitor);
    const std::vector<Monitor>& monitors() const { return m_monitors; }

    /// Builds the windows of `config` and runs hooks.setup, as a real shell starts.
    Status start(const Config& config, Hooks hooks);
    const Hooks& hooks() const { return m_hooks; }
    /// Sends a page's command from `caller` to the command hooks as a page
    /// would (its arguments written as text; the hook with a reply first), and
    /// reads back the answer's text, which must have come before the call returns.
    Result<nlohmann::json> invoke(Window& caller, const std::string& name,
                                  const nlohmann::json& args);
    /// Sends a page's shell operation from `caller` through the bridge, with the
    /// permission set and plug-in operations of the configuration given to
    /// start(); the shell's own operations (shell/page_operations.hpp) act on
    /// this shell's windows.
    Result<nlohmann::json> page_operation(Window& caller, const std::string& name,
                                          std::string_view args_json);
    /// Delivers a window event to hooks.on_window_event; a CloseRequested that is
    /// not prevented destroys the window, as a real shell does.
    void dispatch_event(Window& window, WindowEvent& event);

    // What happened.
    struct Emitted {
        std::string event;
        nlohmann::json payload;
        std::string target;  // the window's label for emit_to; empty for every window
    };
    const std::vector<Emitted>& emitted() const { return m_emitted; }
    const std::vector<std::string>& opened_urls() const { return m_opened_urls; }
    const std::optional<TrayDefinition>& tray() const { return m_tray; }
    const std::optional<Hotkey>& hotkey() const { return m_hotkey; }
    std::optional<int> exit_code() const { return m_exit_code; }

    /// Acts as the user picking `path` in a save dialog (or a folder in an open dialog).
    void choose_in_dialog(const std::string& path) { m_chosen.add(path); }
    /// How later dialogs answer; each dialog is recorded (ask_confirm, show_message,
    /// ask_save_path, ask_open_paths, with the parent's label and the request) and
    /// answers through post().
    void answer_dialogs(DialogAnswers answers) { m_dialog_answers = std::move(answers); }
    HeadlessApplication& set_dark_theme(bool dark) {
        m_dark_theme = dark;
        return *this;
    }
    HeadlessApplication& set_cursor_position(PhysicalPosition position) {
        m_cursor = position;
        return *this;
    }

    /// Acts as the user: a click on the tray icon or its menu, the global shortcut.
    void trigger_tray(const TrayEvent& event);
    void trigger_hotkey(HotkeyState state);
    /// Acts as a later launch of the program reaching this one.
    void trigger_instance_request(InstanceRequest request);
    /// What reachability() answers; by default an XEmbed tray and a working hotkey.
    void set_reachability(Reachability reachability) { m_reachability = std::move(reachability); }
    /// Acts as the desktop changing: sets what reachability() answers and, when
    /// that differs from before, calls hooks.on_reachability_changed.
    void change_reachability(Reachability reachability);
    /// The notifications posted (notify_once), in order.
    struct Notification {
        std::string key;
        std::string summary;
        std::string body;
    };
    const std::vector<Notification>& notifications() const { return m_notifications; }

    const std::vector<std::string>& revealed() const { return m_revealed; }
    HeadlessApplication& set_file_manager_present(bool present) {
        m_file_manager = present;
        return *this;
    }
    /// Waits for every watched child and calls its handler; answers how many ended.
    std::size_t wait_children();
    std::size_t watched_children() const { return m_children.size(); }

    void set_post_mode(PostMode mode) { m_post_mode = mode; }
    /// Runs queued callbacks in order, including ones they post; answers how many ran.
    std::size_t run_posted();
    std::size_t posted_count() const { return m_posted.size(); }

    // shell::Application
    Window* window(const std::string& label) override;
    std::vector<Window*> windows() override;
    Result<Window*> create_window(const WindowDefinition& definition) override;
    Result<std::optional<Monitor>> primary_monitor() override;
    Result<std::vector<Monitor>> available_monitors() override;
    void emit(const std::string& event, const nlohmann::json& payload) override;
    Status create_tray(const TrayDefinition& definition,
                       std::function<void(Application&, const TrayEvent&)> on_event) override;
    Status register_hotkey(const Hotkey& hotkey,
                           std::function<void(Application&, HotkeyState)> on_event) override;
    Status open_url(const std::string& url) override;
    Reachability reachability() const override { return m_reachability; }
    /// Sets minimize false in reachability() and reports the change.
    void note_minimize_ignored() override;
    /// Recorded in notifications(), once per key.
    void notify_once(const std::string& key, const std::string& summary,
                     const std::string& body) override;
    bool chosen_in_dialog(const std::string& path) const override {
        return m_chosen.contains(path);
    }
    /// With PostMode::Immediate the child is waited for at once; with Queued it is
    /// kept until wait_children().
    void watch_child(int pid, std::function<void(int wait_status)> on_exit) override;
    /// Recorded in revealed(); the fallback runs at once unless a file manager is
    /// present (set_file_manager_present).
    void reveal_in_file_manager(const std::string& path, std::function<void()> fallback) override;
    void post(std::function<void()> fn, unsigned delay_ms = 0) override;
    /// Recorded only: a headless shell has no input queue.
    void deliver_pending_input() override;
    void exit(int code) override;
    /// The identity of the configuration given to start().
    const Identity& identity() const override { return m_config.identity; }
    std::string shell_version() const override { return "headless"; }
    bool emit_to(const std::string& label, const std::string& event,
                 const nlohmann::json& payload) override;
    bool prefers_dark_theme() const override { return m_dark_theme; }
    /// The first monitor whose frame holds the point; none when no monitor does.
    Result<std::optional<Monitor>> monitor_at(int x, int y) override;
    Result<PhysicalPosition> cursor_position() override;
    void ask_confirm(Window& parent, const ConfirmRequest& request,
                     std::function<void(bool)> done) override;
    void show_message(Window& parent, const ConfirmRequest& request,
                      std::function<void()> done) override;
    void ask_save_path(Window& parent, const SaveDialogRequest& request,
                       std::function<void(std::optional<std::string>)> done) override;
    void ask_open_paths(Window& parent, const OpenDialogRequest& request,
                        std::function<void(std::optional<std::vector<std::string>>)> done) override;
    void note_chosen_in_dialog(const std::string& path) override { m_chosen.add(path); }

private:
    friend class HeadlessWindow;
    void forget(HeadlessWindow& window);
    std::optional<std::string> begin(const std::string& operation,
                                     nlohmann::json args = nlohmann::json::object());

    // Windows stay alive until the application goes, so references held by tests
    // remain valid after destroy(); m_live is what window() and windows() see.
    std::vector<std::unique_ptr<HeadlessWindow>> m_all;
    std::vector<HeadlessWindow*> m_live;
    std::vector<Monitor> m_monitors;
    bool m_primary_pinned = false;
    std::optional<Monitor> m_primary;
    Config m_config;
    Hooks m_hooks;
    std::vector<Emitted> m_emitted;
    std::vector<std::string> m_opened_urls;
    std::optional<TrayDefinition> m_tray;
    std::function<void(Application&, const TrayEvent&)> m_tray_handler;
    std::optional<Hotkey> m_hotkey;
    std::function<void(Application&, HotkeyState)> m_hotkey_handler;
    std::optional<int> m_exit_code;
    Reachability m_reachability{"XEmbed", true};
    std::vector<Notification> m_notifications;
    ChosenPaths m_chosen;
    std::vector<std::string> m_revealed;
    bool m_file_manager = true;
    std::vector<std::pair<int, std::function<void(int)>>> m_children;
    PostMode m_post_mode = PostMode::Immediate;
    std::deque<std::function<void()>> m_posted;
    DialogAnswers m_dialog_answers;
    bool m_dark_theme = false;
    PhysicalPosition m_cursor;
};

}  // namespace shell::headless
