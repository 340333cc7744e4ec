// One top-level window of the program holding one web view with a page.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <string>

#include "shell/shell.hpp"

namespace shell::gtk {

class WindowHost;

/// A GtkWindow with a WebKitWebView. The GTK window may be destroyed before
/// this object (the user, a page or the program closes it); from then on every
/// query and change answers a message instead of touching it.
class WebWindow final : public Window {
public:
    /// Builds the window and starts loading its page; it is shown by show_as_defined().
    WebWindow(WindowHost& app, const WindowDefinition& definition);
    ~WebWindow() override;
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    const std::string& label() const override { return m_label; }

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

    bool alive() const override { return m_window != nullptr; }
    const WindowDefinition& definition() const override { return m_definition; }
    Result<bool> is_fullscreen() const override;
    Result<bool> is_always_on_top() const override;
    Result<bool> is_decorated() const override;
    Result<bool> is_resizable() const override;
    Status close() override;
    Status toggle_devtools() override;
    void listen(const std::string& event) override { ++m_listening[event]; }
    void unlisten(const std::string& event) override;

    GtkWindow* gtk_window() const { return m_window; }
    WebKitWebView* web_view() const { return m_view; }

    /// Shows the window after start-up when its definition says visible.
    void show_as_defined();

    /// True while the page listens for `event` (see listen).
    bool listens(const std::string& event) const { return m_listening.contains(event); }
    /// Hands an event to the page's listeners.
    void dispatch(const std::string& event, const nlohmann::json& payload);

private:
    Status check_alive() const;
    int scale() const;
    GdkWindow* gdk_window() const;
    void report(WindowEvent& event);

    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_view_close(WebKitWebView*, gpointer self);

    WindowHost& m_app;
    std::string m_label;
    WindowDefinition m_definition;
    GtkWindow* m_window = nullptr;  // owned by GTK while the window exists
    WebKitWebView* m_view = nullptr;
    WebKitUserContentManager* m_content_manager = nullptr;  // our reference
    gulong m_message_handler = 0;
    bool m_always_on_top = false;
    std::optional<PhysicalPosition> m_last_position;
    std::optional<PhysicalSize> m_last_size;
    std::map<std::string, int> m_listening;
};

}  // namespace shell::gtk
