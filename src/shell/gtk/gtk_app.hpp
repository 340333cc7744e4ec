// The GTK application: owns the windows, the shared web context, the tray
// icons and the key grabs, and routes the pages' messages.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/gtk/hotkey_x11.hpp"
#include "shell/gtk/instance.hpp"
#include "shell/gtk/portal_shortcuts.hpp"
#include "shell/gtk/shell_observer.hpp"
#include "shell/gtk/tray_host.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/gtk/web_window.hpp"
#include "shell/gtk/window_host.hpp"
#include "shell/shell.hpp"

namespace shell::gtk {

class PageReply;

class GtkApp final : public Application, public WindowHost {
public:
    /// Call after gtk_init.
    GtkApp(const Config& config, Hooks hooks);
    ~GtkApp() override;
    GtkApp(const GtkApp&) = delete;
    GtkApp& operator=(const GtkApp&) = delete;

    /// Creates the configured windows, runs the setup hook, shows the windows
    /// and runs the main loop; see shell::gtk::run.
    Result<int> run();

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
    Reachability reachability() const override;
    void note_minimize_ignored() override;
    void notify_once(const std::string& key, const std::string& summary,
                     const std::string& body) override;
    bool chosen_in_dialog(const std::string& path) const override {
        return m_chosen.contains(path);
    }
    void watch_child(int pid, std::function<void(int wait_status)> on_exit) override;
    void reveal_in_file_manager(const std::string& path, std::function<void()> fallback) override;
    void post(std::function<void()> fn, unsigned delay_ms = 0) override;
    std::unique_ptr<DirectoryWatch> watch_directory(const std::string& path,
                                                    std::function<void()> on_change) override;
    void deliver_pending_input() override;
    void exit(int code) override;
    const Identity& identity() const override { return m_config.identity; }
    std::string shell_version() const override;
    bool emit_to(const std::string& label, const std::string& event,
                 const nlohmann::json& payload) override;
    bool prefers_dark_theme() const override;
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

    // What the windows ask of the application (WindowHost).
    WebContext& web_context() override { return *m_web_context; }
    WebWindow* web_window(const std::string& label) override;
    void prepare_content_manager(WebKitUserContentManager* manager) override;
    /// Checks the sender, decodes the message and dispatches it.
    void handle_message(WebWindow& caller, JSCValue* message,
                        WebKitScriptMessageReply* reply) override;
    void report_window_event(WebWindow& window, WindowEvent& event) override;
    void page_committed(WebWindow& window) override;
    void page_loaded(WebWindow& window) override;
    void window_destroyed(WebWindow& window) override;

private:
    /// A page message as decoded: what it asks for and its argument text.
    struct PageMessage {
        std::string kind;  // "command" or "shell"
        std::string name;
        std::string args_json;
    };

    Result<WebWindow*> add_window(const WindowDefinition& definition);
    /// Whether `message` comes from the top frame of one of the program's own
    /// pages in `caller`.
    bool from_own_page(WebWindow& caller, JSCValue* message) const;
    /// The {kind, name, args} a page sent inside its keyed message.
    static Result<PageMessage> decode_message(JSCValue* message);
    /// Runs a decoded message; its answer goes to `reply`, now or later.
    void dispatch(WebWindow& caller, const PageMessage& message, std::shared_ptr<PageReply> reply);
    /// A step of the start-up, for the observer.
    void step(const char* step) {
        if (m_observer) m_observer->step(step);
    }
    /// Runs a page's command and sends its answer to `reply`, now or when the
    /// command ends; held back until the network filter is settled.
    void run_page_command(WebWindow& caller, const std::string& name, std::string args_json,
                          std::shared_ptr<PageReply> reply);
    WebKitWebView* view_for_automation();
    void quit_on_signal();
    /// Compares reachability() with what was last seen; a change is written on
    /// standard error and handed to the program's hook.
    void check_reachability();
    /// After the main loop: closes the windows and lets browser storage reach the disk.
    void shut_down();

    Config m_config;
    Hooks m_hooks;
    std::unique_ptr<WebContext> m_web_context;
    std::vector<std::unique_ptr<WebWindow>> m_windows;
    std::vector<std::unique_ptr<WebWindow>> m_closed;
    std::unique_ptr<InstanceService> m_instance;
    std::unique_ptr<TrayHost> m_tray;
    std::unique_ptr<HotkeyGrabber> m_hotkeys;
    std::unique_ptr<PortalShortcut> m_portal_shortcut;
    bool m_hotkey_grabbed = false;  // the X11 grab holds on an X11 session
    bool m_minimize_ignored = false;
    std::optional<Reachability> m_seen_reachability;  // what the program was last told
    std::set<std::string> m_notified;                 // notify_once keys used this run
    guint m_signal_sources[2] = {0, 0};
    bool m_started = false;  // the setup hook is done and the windows are shown
    bool m_main_loop_running = false;
    bool m_exit_requested = false;
    bool m_exiting_on_signal = false;
    int m_exit_code = 0;
    int m_automation_views = 0;
    std::unique_ptr<ShellObserver> m_observer;  // set by the benchmarks only
    ChosenPaths m_chosen;
    std::string m_bridge_key;  // known to the top frames of the program's pages only
};

}  // namespace shell::gtk
