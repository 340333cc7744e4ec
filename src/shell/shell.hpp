// The platform layer: what Quillmere asks of a desktop shell.
//
// Everything outside src/shell talks to these interfaces only; GTK and WebKit
// live in src/shell/gtk, and src/shell/headless is an in-memory double used by
// tests and by quillmere-invoke. All calls happen on the shell's main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

/// Result of a shell operation: a value or the one message the caller reports.
template <typename T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

struct PhysicalPosition {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PhysicalSize&) const = default;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
    bool operator==(const LogicalPosition&) const = default;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(const LogicalSize&) const = default;
};

/// A rectangle in physical pixels.
struct PhysicalRect {
    PhysicalPosition position;
    PhysicalSize size;
    bool operator==(const PhysicalRect&) const = default;
};

struct Monitor {
    std::string name;
    PhysicalRect frame;      // the whole screen
    PhysicalRect work_area;  // the screen less panels and docks
    double scale_factor = 1.0;
    bool operator==(const Monitor&) const = default;
};

/// How a window is created: the main window from the built-in configuration,
/// the preview window from its page.
struct WindowDefinition {
    std::string label;
    std::string page = "index.html";  // path of an embedded page, may carry ?query
    std::string title = "Quillmere";
    LogicalSize size{540, 720};
    std::optional<LogicalSize> min_size;
    std::optional<LogicalSize> max_size;
    std::optional<LogicalPosition> position;  // none: centred on the screen
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool visible = true;
    bool focus = true;
    bool decorations = true;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    std::optional<std::string> parent;  // label of the parent window
};

class Window {
public:
    virtual ~Window() = default;

    virtual const std::string& label() const = 0;

    // Queries.
    virtual Result<bool> is_visible() const = 0;
    virtual Result<bool> is_minimized() const = 0;
    virtual Result<bool> is_maximized() const = 0;
    virtual Result<bool> is_focused() const = 0;
    virtual Result<PhysicalPosition> outer_position() const = 0;
    virtual Result<PhysicalSize> outer_size() const = 0;
    virtual Result<PhysicalPosition> inner_position() const = 0;
    virtual Result<PhysicalSize> inner_size() const = 0;
    virtual Result<double> scale_factor() const = 0;
    virtual Result<std::string> title() const = 0;
    /// The monitor the window is on; none when the shell cannot tell.
    virtual Result<std::optional<Monitor>> current_monitor() const = 0;

    // Changes.
    virtual Status show() = 0;
    virtual Status hide() = 0;
    virtual Status set_focus() = 0;
    virtual Status minimize() = 0;
    virtual Status unminimize() = 0;
    virtual Status maximize() = 0;
    virtual Status unmaximize() = 0;
    virtual Status set_size(LogicalSize size) = 0;
    virtual Status set_position(LogicalPosition position) = 0;
    virtual Status set_physical_position(PhysicalPosition position) = 0;
    virtual Status set_title(const std::string& title) = 0;
    virtual Status set_always_on_top(bool on_top) = 0;
    /// Sets the window icon from straight RGBA pixels, 4 bytes a pixel.
    virtual Status set_icon(const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                            std::uint32_t height) = 0;
    /// Starts an interactive move from the pointer's position (frameless title bars).
    virtual Status start_dragging() = 0;
    /// Destroys the window at once, raising no close request.
    virtual Status destroy() = 0;
    /// Runs a script in the window's page; fire and forget.
    virtual void evaluate_script(const std::string& script) = 0;
    /// Calls the page's global function `function_name` (it may return a promise)
    /// with one JSON argument; `done` gets its JSON result, or a message when the
    /// page has no such function, it throws, or timeout_ms passes first.
    virtual void call_page(const std::string& function_name, const nlohmann::json& argument,
                           unsigned timeout_ms,
                           std::function<void(Result<nlohmann::json>)> done) = 0;

    // What the pages' own operations ask of a window beyond the above.
    /// False once the window is gone (closed by the user, a page or the program).
    virtual bool alive() const = 0;
    /// The definition the window was made from.
    virtual const WindowDefinition& definition() const = 0;
    virtual Result<bool> is_fullscreen() const = 0;
    virtual Result<bool> is_decorated() const = 0;
    virtual Result<bool> is_resizable() const = 0;
    virtual Result<bool> is_always_on_top() const = 0;
    /// Asks the window to close, as its title bar's close button does: the
    /// CloseRequested handler may keep it.
    virtual Status close() = 0;
    /// Opens the developer tools of the window's page, or closes them when open.
    virtual Status toggle_devtools() = 0;
    /// The page starts (listen) or stops (unlisten) listening for `event`;
    /// calls are counted, so two listens need two unlistens.
    virtual void listen(const std::string& event) = 0;
    virtual void unlisten(const std::string& event) = 0;
};

/// PageLoaded: the window's page and everything it loads with it have arrived.
enum class WindowEventKind {
    Moved,
    Resized,
    CloseRequested,
    Focused,
    Destroyed,
    PageLoaded,
    Other
};

/// One event of one window. For CloseRequested the handler calls prevent_close()
/// to keep the window.
struct WindowEvent {
    WindowEventKind kind = WindowEventKind::Other;
    PhysicalPosition position;  // Moved
    PhysicalSize size;          // Resized
    void prevent_close() { close_prevented = true; }
    bool close_prevented = false;
};

/// One entry of a tray menu.
struct TrayMenuItem {
    std::string id;
    std::string text;
};

enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Down, Up };

/// What the tray icon reports.
struct TrayEvent {
    enum class Kind { Click, MenuItem } kind = Kind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
    std::string menu_id;  // MenuItem
};

struct TrayDefinition {
    std::string id;
    std::vector<std::uint8_t> icon_rgba;
    std::uint32_t icon_width = 0;
    std::uint32_t icon_height = 0;
    std::string tooltip;
    std::vector<TrayMenuItem> menu;
    bool menu_on_left_click = false;
};

/// A system-wide key combination.
struct Hotkey {
    bool super = false;  // Command on macOS
    bool alt = false;    // Option on macOS
    bool control = false;
    bool shift = false;
    std::string key;  // a key name such as "g"
};

enum class HotkeyState { Pressed, Released };

/// What a later launch of the program asks of the one already running.
enum class InstanceRequest { Show, Toggle };

/// The ways back to a hidden window that the desktop offers right now.
struct Reachability {
    /// "StatusNotifierItem", "XEmbed", or empty when no tray host shows the icon.
    std::string tray;
    /// A registered hotkey reaches the program whichever window has the focus.
    bool hotkey = false;
    /// A Wayland session: a key reaches the program from anywhere only through
    /// the desktop's shortcut portal, else only a key the user binds to
    /// `quillmere --toggle` in the desktop's own settings does.
    bool wayland = false;
    /// The window manager minimises windows: false with no window manager, or
    /// one seen to ignore the request (sway).
    bool minimize = true;
    /// A later launch of the program, or `quillmere --toggle`, reaches this one.
    bool relaunch = true;
    bool operator==(const Reachability&) const = default;
};

struct ConfirmRequest {
    std::string title;
    std::string message;
    std::string ok_label;
    std::string cancel_label;
    std::string kind;  // "info", "warning" or "error"
};

struct SaveDialogRequest {
    std::string title;
    std::string default_path;
    struct Filter {
        std::string name;
        std::vector<std::string> extensions;
    };
    std::vector<Filter> filters;
};

struct OpenDialogRequest {
    std::string title;
    std::string default_path;  // a folder to start in
    bool directory = false;    // choose a folder instead of files
    bool multiple = false;
    std::vector<SaveDialogRequest::Filter> filters;
};

/// The paths the user picked in the program's own dialogs during this run: files
/// chosen in the save dialog, folders chosen in the open dialog. A write that a
/// page asks for goes only to one of these, so a page cannot name another place.
/// Paths are compared after lexical normalisation ("/a/./b" and "/a/b/" are
/// "/a/b"); relative paths and paths holding NUL never match.
class ChosenPaths {
public:
    void add(const std::string& path) {
        if (auto key = normal(path)) m_paths.insert(std::move(*key));
    }
    bool contains(const std::string& path) const {
        auto key = normal(path);
        return key && m_paths.contains(*key);
    }

private:
    static std::optional<std::string> normal(const std::string& path) {
        if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
            return std::nullopt;
        }
        std::string text = std::filesystem::path(path).lexically_normal().string();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        return text;
    }
    std::set<std::string> m_paths;
};

class Application;
struct Identity;

/// A page's call of one of the program's commands: the calling window, the
/// command's name and its arguments as the JSON text the page sent. Answers the
/// JSON text of the result, or the message the page's call rejects with. The
/// arguments stay text until the program reads them, so a large one (a
/// picture's bytes) never has to become a JSON tree.
using CommandHook = std::function<Result<std::string>(
    Application&, Window& caller, std::string_view name, std::string_view args_json)>;
/// Hands back the result of one page message (a shell operation's answer):
/// called exactly once, maybe later.
using PageAnswer = std::function<void(Result<nlohmann::json>)>;
/// Hands back a command's answer (its JSON text) or its message: exactly once,
/// on the main loop, perhaps long after the call.
using CommandReply = std::function<void(Result<std::string>)>;
/// The command hook with a reply: a command that waits for work it started (a
/// program it ran) answers once that work ends, and the main loop runs on
/// meanwhile; every other command replies before the hook returns.
using ReplyingCommandHook = std::function<void(Application&, Window& caller, std::string_view name,
                                               std::string_view args_json, CommandReply reply)>;
using WindowEventHandler = std::function<void(Application&, Window&, WindowEvent&)>;
using SetupHook = std::function<Status(Application&)>;

/// A folder being watched; the watch ends when this is destroyed.
class DirectoryWatch {
public:
    virtual ~DirectoryWatch() = default;
};

class Application {
public:
    virtual ~Application() = default;

    // Windows.
    virtual Window* window(const std::string& label) = 0;
    virtual std::vector<Window*> windows() = 0;
    virtual Result<Window*> create_window(const WindowDefinition& definition) = 0;
    virtual Result<std::optional<Monitor>> primary_monitor() = 0;
    virtual Result<std::vector<Monitor>> available_monitors() = 0;

    /// Delivers an event to the listeners of every page.
    virtual void emit(const std::string& event, const nlohmann::json& payload) = 0;

    // Desktop integration.
    virtual Status create_tray(const TrayDefinition& definition,
                               std::function<void(Application&, const TrayEvent&)> on_event) = 0;
    virtual Status register_hotkey(const Hotkey& hotkey,
                                   std::function<void(Application&, HotkeyState)> on_event) = 0;
    /// Opens an address with the system's handler for it.
    virtual Status open_url(const std::string& url) = 0;
    /// Which of the tray and the hotkey can bring a hidden window back now.
    virtual Reachability reachability() const = 0;
    /// The window manager left a window that was asked to minimise as it was:
    /// reachability() answers minimize false from now on.
    virtual void note_minimize_ignored() = 0;
    /// Posts a desktop notification, the first time only for each `key` in a
    /// run (later calls with that key do nothing). Failures are logged.
    virtual void notify_once(const std::string& key, const std::string& summary,
                             const std::string& body) = 0;

    /// Calls on_exit with the wait status once the child process `pid`, started by
    /// the program, has ended; the shell reaps it. Returns at once.
    virtual void watch_child(int pid, std::function<void(int wait_status)> on_exit) = 0;
    /// Shows `path` selected in the desktop's file manager; when no file manager
    /// takes the request, calls `fallback` instead. Returns at once.
    virtual void reveal_in_file_manager(const std::string& path,
                                        std::function<void()> fallback) = 0;

    /// True when `path` is a file the user chose in the program's save dialog, or
    /// a folder chosen in its open dialog, during this run (see ChosenPaths).
    virtual bool chosen_in_dialog(const std::string& path) const = 0;

    /// Runs fn on the main loop after delay_ms; returns at once.
    virtual void post(std::function<void()> fn, unsigned delay_ms = 0) = 0;
    /// Calls on_change on the main loop whenever an entry directly inside the
    /// folder `path` is created, changed, renamed or removed, until the watch
    /// is destroyed. nullptr when the shell cannot watch (the caller then
    /// relies on looking again from time to time); this default watches nothing.
    virtual std::unique_ptr<DirectoryWatch> watch_directory(const std::string& path,
                                                            std::function<void()> on_change) {
        (void)path;
        (void)on_change;
        return nullptr;
    }
    /// Hands the input events already queued for the program (keys typed a
    /// moment ago) to its windows before returning. A shell without a
    /// display has none.
    virtual void deliver_pending_input() {}
    /// Ends the main loop; run() then returns code.
    virtual void exit(int code) = 0;

    // What the pages' own operations ask of the shell beyond the above.
    /// The program's identity, as the configuration gives it.
    virtual const Identity& identity() const = 0;
    /// The toolkit and web engine behind this shell and their versions.
    virtual std::string shell_version() const = 0;
    /// Delivers an event to the listeners of the window `label` only; false
    /// when there is no such window.
    virtual bool emit_to(const std::string& label, const std::string& event,
                         const nlohmann::json& payload) = 0;
    /// True when the desktop asks applications for a dark theme.
    virtual bool prefers_dark_theme() const = 0;
    /// The monitor at the point (x, y) of the desktop, or a nearby one; none
    /// when the shell cannot tell.
    virtual Result<std::optional<Monitor>> monitor_at(int x, int y) = 0;
    /// Where the pointer is, in physical pixels.
    virtual Result<PhysicalPosition> cursor_position() = 0;

    // Dialogs, modal to `parent`; each calls `done` once, when it closes.
    /// true for the OK button; false for cancel, Escape, or any other way out.
    virtual void ask_confirm(Window& parent, const ConfirmRequest& request,
                             std::function<void(bool)> done) = 0;
    /// A message box with one button.
    virtual void show_message(Window& parent, const ConfirmRequest& request,
                              std::function<void()> done) = 0;
    /// The chosen path, or none when cancelled.
    virtual void ask_save_path(Window& parent, const SaveDialogRequest& request,
                               std::function<void(std::optional<std::string>)> done) = 0;
    /// The chosen files or folder (several only when `multiple`), or none when cancelled.
    virtual void ask_open_paths(
        Window& parent, const OpenDialogRequest& request,
        std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
    /// The user picked `path` in one of the program's dialogs (see chosen_in_dialog).
    virtual void note_chosen_in_dialog(const std::string& path) = 0;
};

/// The program's identity as the shell presents it.
struct Identity {
    std::string product_name = "Quillmere";
    std::string version = "1.0.0";
    std::string identifier;  // reverse-domain name; also names the data folder
};

/// Operations a page may ask of the shell itself (not the program's commands).
/// Every name is checked against the permission set for the calling window's
/// label before it runs. Window operations act on the calling window, or on the
/// window named by the argument "label" when given.
///
///   app.name app.version app.identifier app.shell_version
///   event.emit event.emit_to event.listen event.unlisten
///   window.list window.scale_factor window.inner_position window.outer_position
///   window.inner_size window.outer_size window.is_fullscreen window.is_minimized
///   window.is_maximized window.is_focused window.is_decorated window.is_resizable
///   window.is_maximizable window.is_minimizable window.is_closable window.is_visible
///   window.is_enabled window.is_always_on_top window.title window.theme
///   window.current_monitor window.primary_monitor window.monitor_from_point
///   window.available_monitors window.cursor_position
///   window.start_dragging window.toggle_maximize window.show window.set_title
///   window.set_always_on_top window.destroy
///   window.hide window.minimize window.maximize window.unmaximize window.set_position
///   window.set_size window.close window.set_decorations window.create
///   webview.create webview.list webview.position webview.size webview.toggle_devtools
///   dialog.message dialog.confirm dialog.open dialog.save
///   opener.open_url opener.reveal_item_in_dir
///   autostart.is_enabled autostart.enable autostart.disable  (plug-in operations)
using PermissionCheck = std::function<bool(
    const std::string& window_label, const std::string& operation, const nlohmann::json& args)>;

/// A page operation that the program adds to the shell (launch at login).
using PageOperation =
    std::function<Result<nlohmann::json>(Application&, Window& caller, const nlohmann::json& args)>;

/// The shell's built-in configuration.
struct Config {
    Identity identity;
    std::vector<WindowDefinition> windows;  // created before the setup hook runs
    PermissionCheck permitted;
    std::vector<std::pair<std::string, PageOperation>> plugin_operations;
    /// The bus name under which later launches reach the running program (one per
    /// data folder); empty: the shell offers no such name.
    std::string instance_id;
    /// A JSON object every page finds, read-only, as window.quillmereProgram before
    /// its own scripts run; empty: none.
    std::string page_constants_json;
};

/// What a shell is given to run the program.
struct Hooks {
    SetupHook setup;
    WindowEventHandler on_window_event;
    CommandHook on_command;
    /// When set, the shell sends the pages' commands here instead of on_command.
    ReplyingCommandHook on_command_with_reply;
    /// Asked before the program ends on a quit request or a signal; it calls done()
    /// when the program may end. Unset: the program ends at once.
    std::function<void(Application&, std::function<void()> done)> before_exit;
    /// A later launch of the program reached this one (see Config::instance_id).
    std::function<void(Application&, InstanceRequest)> on_instance_request;
    /// What reachability() answers has changed (a tray host came or went, the
    /// portal bound the shortcut, minimising was seen to be ignored).
    std::function<void(Application&)> on_reachability_changed;
};

}  // namespace shell
