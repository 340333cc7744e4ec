/*
 * Builds one top-level GTK window holding a WebKit view of one of the program's pages, from a
 * WindowDefinition, and answers to the WindowHost that made it. The constructor sets the window's
 * hints, wires the content manager (network filter, script-message bridge) and the GTK and WebKit
 * signals, then loads the page; show_as_defined shows it later. on_destroy clears m_window and
 * m_view while the object can live on, so every public query and command first passes check_alive.
 * Events go up to the host through report; calls into the page go down through evaluate_script,
 * dispatch and call_page.
 */
#include "shell/gtk/web_window.hpp"

#include <gdk/gdkx.h>

#include <cmath>
#include <cstdio>
// Xlib's Status macro would shadow the shell's Status type.
#undef Status

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/monitors.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/gtk/window_host.hpp"
#include "shell/page_options.hpp"

namespace shell::gtk {
namespace {

// The page function call_page runs: looks the function up at call time, so a
// page that has not defined it yet answers a message instead of failing silently.
constexpr const char* call_page_body = R"js(
const fn = globalThis[name];
if (typeof fn !== 'function') throw new Error('the page has no function ' + name);
const result = await fn(JSON.parse(argument));
return JSON.stringify(result === undefined ? null : result);
)js";

// Navigation inside a window is allowed only to these prefixes, the same ones the network filter
// lets through.
bool is_page_scheme(const char* uri) {
    return uri && (g_str_has_prefix(uri, "quillmere:") || g_str_has_prefix(uri, "about:") ||
                   g_str_has_prefix(uri, "data:") || g_str_has_prefix(uri, "blob:"));
}

}  // namespace

// is_always_on_top answers from m_always_on_top, which is set here and in set_always_on_top.
WebWindow::WebWindow(WindowHost& app, const WindowDefinition& definition)
    : m_app(app),
      m_label(definition.label),
      m_definition(definition),
      m_always_on_top(definition.always_on_top) {
    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* window = m_window;
    gtk_window_set_title(window, definition.title.c_str());
    // Logical sizes are doubles and lround rounds to nearest, so a width of 799.5 becomes 800.
    gtk_window_set_default_size(window, static_cast<int>(std::lround(definition.size.width)),
                                static_cast<int>(std::lround(definition.size.height)));
    gtk_window_set_resizable(window, definition.resizable);
    gtk_window_set_decorated(window, definition.decorations);
    gtk_window_set_deletable(window, definition.closable);
    gtk_window_set_keep_above(window, definition.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, definition.skip_taskbar);
    // skip_taskbar sets both hints, so the window leaves the pager too.
    gtk_window_set_skip_pager_hint(window, definition.skip_taskbar);
    gtk_window_set_focus_on_map(window, definition.focus);

    GdkGeometry hints{};
    // A definition with neither a minimum nor a maximum size sets no geometry hints at all.
    int hint_mask = 0;
    if (definition.min_size) {
        hints.min_width = static_cast<int>(std::lround(definition.min_size->width));
        hints.min_height = static_cast<int>(std::lround(definition.min_size->height));
        hint_mask |= GDK_HINT_MIN_SIZE;
    }
    if (definition.max_size) {
        hints.max_width = static_cast<int>(std::lround(definition.max_size->width));
        hints.max_height = static_cast<int>(std::lround(definition.max_size->height));
        hint_mask |= GDK_HINT_MAX_SIZE;
    }
    if (hint_mask)
        gtk_window_set_geometry_hints(window, nullptr, &hints,
                                      static_cast<GdkWindowHints>(hint_mask));

    // An explicit position wins; without one the window is centred.
    if (definition.position) {
        gtk_window_move(window, static_cast<int>(std::lround(definition.position->x)),
                        static_cast<int>(std::lround(definition.position->y)));
    } else {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    if (definition.parent) {
        // A parent that is unknown or already destroyed is ignored, and the window then opens as a
        // plain top-level.
        if (WebWindow* parent = app.web_window(*definition.parent); parent && parent->alive()) {
            gtk_window_set_transient_for(window, parent->gtk_window());
            gtk_window_set_destroy_with_parent(window, TRUE);
        }
    }
    if (definition.transparent) {
        // An RGBA visual lets the compositor blend the window; GTK then leaves
        // the background to the web view, which draws nothing where the page
        // draws nothing.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_window_get_screen(window))) {
            gtk_widget_set_visual(GTK_WIDGET(window), visual);
        }
        // With app-paintable, GTK draws no background of its own under the transparent view.
        gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
    }

    // This reference belongs to the window and is dropped in the destructor.
    m_content_manager = webkit_user_content_manager_new();
    // The host adds what it needs to the manager before any view is created on it.
    app.prepare_content_manager(m_content_manager);
    // Whatever the page's content asks for, nothing is loaded from the network.
    // The list arrives a moment after the start, before the program answers
    // the page anything (WindowHost::handle_message), so before any note is shown.
    std::shared_ptr<WebKitUserContentManager> manager(
        WEBKIT_USER_CONTENT_MANAGER(g_object_ref(m_content_manager)), g_object_unref);
    // The lambda holds its own reference to the manager, so a filter that is compiled after this
    // window is gone still finds a live object; a failed compile (nullptr) adds nothing.
    app.web_context().with_network_filter([manager](WebKitUserContentFilter* filter) {
        if (filter) webkit_user_content_manager_add_filter(manager.get(), filter);
    });
    // The detailed signal picks only messages sent to the handler named quillmere.
    m_message_handler =
        g_signal_connect(m_content_manager, "script-message-with-reply-received::quillmere",
                         G_CALLBACK(&WebWindow::on_message), this);

    // A window with a parent (the note preview) shares the parent's web process.
    WebWindow* parent = definition.parent ? app.web_window(*definition.parent) : nullptr;
    // A window whose named parent is not found gets a web process of its own.
    m_view =
        app.web_context().create_view(m_content_manager, parent ? parent->web_view() : nullptr);
    if (definition.transparent) {
        const GdkRGBA clear{0, 0, 0, 0};
        // A fully clear view background lets the RGBA visual show through wherever the page paints
        // nothing.
        webkit_web_view_set_background_color(m_view, &clear);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(m_view));
    gtk_widget_show(GTK_WIDGET(m_view));

    // Each handler gets this object as user data; the destructor and on_destroy disconnect them by
    // that pointer.
    g_signal_connect(window, "configure-event", G_CALLBACK(&WebWindow::on_configure), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(&WebWindow::on_delete), this);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(&WebWindow::on_focus_in), this);
    g_signal_connect(window, "destroy", G_CALLBACK(&WebWindow::on_destroy), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(&WebWindow::on_load_changed), this);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(&WebWindow::on_decide_policy), this);
    if (app.web_context().automation()) {
        // A WebDriver session closes its windows through the view.
        g_signal_connect(m_view, "close", G_CALLBACK(&WebWindow::on_view_close), this);
    }

    // Realised now so geometry queries and moves work before the window is shown.
    gtk_widget_realize(GTK_WIDGET(window));
    // The load starts only after every signal is connected, so the first load-changed and
    // decide-policy events reach the handlers.
    webkit_web_view_load_uri(m_view, page_address(definition.page).c_str());
}

// While the GTK window still exists, its handlers are disconnected first, so destroying it here
// does not run on_destroy on an object that is itself being destroyed.
WebWindow::~WebWindow() {
    if (m_window) {
        g_signal_handlers_disconnect_by_data(m_window, this);
        g_signal_handlers_disconnect_by_data(m_view, this);
        gtk_widget_destroy(GTK_WIDGET(m_window));
    }
    // The manager outlives the window: on_destroy disconnects the message handler but keeps the
    // reference, which is released only here.
    if (m_content_manager) {
        if (m_message_handler) g_signal_handler_disconnect(m_content_manager, m_message_handler);
        g_object_unref(m_content_manager);
    }
}

// A null m_window, set by on_destroy, is what marks the window as closed.
Status WebWindow::check_alive() const {
    if (!m_window) return std::unexpected("the window " + m_label + " has been closed");
    return {};
}

// GTK scale factors are whole numbers; the answer is at least 1, and 1 when the window is gone.
int WebWindow::scale() const {
    return m_window ? std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(m_window))) : 1;
}

GdkWindow* WebWindow::gdk_window() const {
    return m_window ? gtk_widget_get_window(GTK_WIDGET(m_window)) : nullptr;
}

Result<bool> WebWindow::is_visible() const {
    if (auto ok = check_alive(); !ok) return std::unexpected(ok.error());
    return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(m_window)));
}

Result<bool> WebWindow::is_minimized() const {
    if (auto ok = check_alive(); !ok) return std::unexpected(ok.error());
    GdkWindow* gdk = gdk_window();
    // Minimized and fullscreen are read from the GDK window state; without a GDK window both
    // answer false.
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> WebWindow::is_maximized() const {
    if (auto ok = check_alive(); !ok) return std::unexpected(ok.error());
    return static_cast<bool>(gtk_window_is_maximized(m_window));
}

Result<bool> WebWindow::is_fullscreen() const {
    if (auto ok = check_alive(); !ok) return std::unexpected(ok.error());
    GdkWindow* gdk = gdk_window();
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Result<bool> WebWindow::is_focused() const {
    if (auto ok = check_alive(); !ok) return std::unexpected(ok.error());
    return static_cast<bool>(gtk_window_is_active(m_window));
}

Result<bool> WebWindow::is_always_on_top() const {
    if (auto ok = check_alive(); !ok) return std::unexpected(ok.error());
    return m_always_on_top;
}

Result<bool> WebWindow::is_decorated() const {
    if (auto ok = check_alive(); !ok) return std::unexpected(ok.error());
    return static_cast<bool>(gtk_window_get_decorated(m_window));
}

Result<bool> WebWindow::is_resizable() const {
    if (auto ok = check_alive(); !ok) return std::unexpected(ok.error());
    return static_cast<bool>(gtk_window_get_resizable(m_window));
}

Status WebWindow::close() {
    if (auto ok = check_alive(); !ok) return ok;
    // This goes through delete-event, so on_delete can veto it; destroy() skips that step.
    gtk_window_close(m_window);  // a close request, as from the title bar
    return {};
}

Status WebWindow::toggle_devtools() {
    if (auto ok = check_alive(); !ok) return ok;
    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    // Developer extras belong to the settings all views share and are fixed at start from
    // QUILLMERE_DEVTOOLS.
    if (!webkit_settings_get_enable_developer_extras(settings)) {
        return std::unexpected(std::string(
            "the developer tools are off; start the program with QUILLMERE_DEVTOOLS=1"));
    }
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(m_view);
    // An inspector docked in the window or shown in a view of its own counts as open, so each call
    // alternates between showing and closing it.
    if (webkit_web_inspector_is_attached(inspector) ||
        webkit_web_inspector_get_web_view(inspector)) {
        webkit_web_inspector_close(inspector);
    } else {
        webkit_web_inspector_show(inspector);
    }
    return {};
}

Result<PhysicalPosition> WebWindow::outer_position() const {
    if (auto ok = check_alive(); !ok) return std::unexpected(ok.error());
    const int s = scale();
    GdkWindow* gdk = gdk_window();
    // Mapped, the window manager's frame extents give the outer corner. GTK reports in logical
    // units, so each value is multiplied by the scale: frame.x 100 at scale 2 gives 200.
    if (gdk && gtk_widget_get_mapped(GTK_WIDGET(m_window))) {
        // The frame the window manager draws around the window counts.
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        return PhysicalPosition{std::int64_t{frame.x} * s, std::int64_t{frame.y} * s};
    }
    int x = 0, y = 0;
    gtk_window_get_position(m_window, &x, &y);
    return PhysicalPosition{std::int64_t{x} * s, std::int64_t{y} * s};
}

Result<PhysicalSize> WebWindow::outer_size() const {
    if (auto ok = check_alive(); !ok) return std::unexpected(ok.error());
    const int s = scale();
    GdkWindow* gdk = gdk_window();
    if (gdk && gtk_widget_get_mapped(GTK_WIDGET(m_window))) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk, &frame);
        // A 400 x 300 frame at scale 2 is reported as 800 x 600.
        return PhysicalSize{static_cast<std::uint32_t>(frame.width * s),
                            static_cast<std::uint32_t>(frame.height * s)};
    }
    // Unmapped, no frame is known, so the outer size equals the inner size.
    return inner_size();
}

Result<PhysicalPosition> WebWindow::inner_position() const {
    if (auto ok = check_alive(); !ok) return std::unexpected(ok.error());
    const int s = scale();
    GdkWindow* gdk = gdk_window();
    if (gdk && gtk_widget_get_mapped(GTK_WIDGET(m_window))) {
        int x = 0, y = 0;
        // The origin is the client area's corner on screen, inside any frame.
        gdk_window_get_origin(gdk, &x, &y);
        return PhysicalPosition{std::int64_t{x} * s, std::int64_t{y} * s};
    }
    // Unmapped, this falls back to outer_position, which then gives GTK's remembered position.
    return outer_position();
}

Result<PhysicalSize> WebWindow::inner_size() const {
    if (auto ok = check_alive(); !ok) return std::unexpected(ok.error());
    const int s = scale();
    int width = 0, height = 0;
    GdkWindow* gdk = gdk_window();
    if (gdk && gtk_widget_get_mapped(GTK_WIDGET(m_window))) {
        width = gdk_window_get_width(gdk);
        height = gdk_window_get_height(gdk);
    } else {
        gtk_window_get_size(m_window, &width, &height);
    }
    // A negative size is clamped to 0 before scaling, so the unsigned cast never wraps.
    return PhysicalSize{static_cast<std::uint32_t>(std::max(width, 0) * s),
                        static_cast<std::uint32_t>(std::max(height, 0) * s)};
}

Result<double> WebWindow::scale_factor() const {
    if (auto ok = check_alive(); !ok) return std::unexpected(ok.error());
    return static_cast<double>(scale());
}

Result<std::string> WebWindow::title() const {
    if (auto ok = check_alive(); !ok) return std::unexpected(ok.error());
    const char* title = gtk_window_get_title(m_window);
    return std::string(title ? title : "");
}

Result<std::optional<Monitor>> WebWindow::current_monitor() const {
    if (auto ok = check_alive(); !ok) return std::unexpected(ok.error());
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
    GdkMonitor* monitor = nullptr;
    if (GdkWindow* gdk = gdk_window()) monitor = gdk_display_get_monitor_at_window(display, gdk);
    // With no GDK window, or no monitor found for it, the display's primary monitor is the answer.
    if (!monitor) return primary_monitor_of(display);
    return std::optional<Monitor>{describe_monitor(display, monitor)};
}

Status WebWindow::show() {
    if (auto ok = check_alive(); !ok) return ok;
    gtk_widget_show(GTK_WIDGET(m_window));
    return {};
}

// Does nothing once the window is destroyed or when the definition keeps it hidden; presenting
// also asks for focus, plain showing does not.
void WebWindow::show_as_defined() {
    if (m_window && m_definition.visible) {
        if (m_definition.focus) {
            gtk_window_present(m_window);
        } else {
            gtk_widget_show(GTK_WIDGET(m_window));
        }
    }
}

Status WebWindow::hide() {
    if (auto ok = check_alive(); !ok) return ok;
    gtk_widget_hide(GTK_WIDGET(m_window));
    return {};
}

Status WebWindow::set_focus() {
    if (auto ok = check_alive(); !ok) return ok;
    // A fresh server time stamp: window managers refuse focus requests that
    // carry an old one (focus stealing prevention).
    guint32 time = GDK_CURRENT_TIME;
    // Only an X11 window has a server time to ask; elsewhere GDK_CURRENT_TIME is sent.
    if (GdkWindow* gdk = gdk_window(); gdk && GDK_IS_X11_WINDOW(gdk))
        time = gdk_x11_get_server_time(gdk);
    gtk_window_present_with_time(m_window, time);
    return {};
}

Status WebWindow::minimize() {
    if (auto ok = check_alive(); !ok) return ok;
    gtk_window_iconify(m_window);
    return {};
}

Status WebWindow::unminimize() {
    if (auto ok = check_alive(); !ok) return ok;
    gtk_window_deiconify(m_window);
    return {};
}

Status WebWindow::maximize() {
    if (auto ok = check_alive(); !ok) return ok;
    gtk_window_maximize(m_window);
    return {};
}

Status WebWindow::unmaximize() {
    if (auto ok = check_alive(); !ok) return ok;
    gtk_window_unmaximize(m_window);
    return {};
}

Status WebWindow::set_size(LogicalSize size) {
    if (auto ok = check_alive(); !ok) return ok;
    // The negated test also rejects NaN, since NaN >= 1 is false.
    if (!(size.width >= 1 && size.height >= 1))
        return std::unexpected(std::string("a window size must be at least 1 x 1"));
    gtk_window_resize(m_window, static_cast<int>(std::lround(size.width)),
                      static_cast<int>(std::lround(size.height)));
    return {};
}

Status WebWindow::set_position(LogicalPosition position) {
    if (auto ok = check_alive(); !ok) return ok;
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) {
        return std::unexpected(std::string("a window position must be a finite number"));
    }
    gtk_window_move(m_window, static_cast<int>(std::lround(position.x)),
                    static_cast<int>(std::lround(position.y)));
    return {};
}

Status WebWindow::set_physical_position(PhysicalPosition position) {
    if (auto ok = check_alive(); !ok) return ok;
    // The physical position is divided by the scale: (300, 150) at scale 2 becomes the logical
    // (150, 75).
    const double s = scale();
    return set_position(
        LogicalPosition{static_cast<double>(position.x) / s, static_cast<double>(position.y) / s});
}

Status WebWindow::set_title(const std::string& title) {
    if (auto ok = check_alive(); !ok) return ok;
    gtk_window_set_title(m_window, title.c_str());
    return {};
}

Status WebWindow::set_always_on_top(bool on_top) {
    if (auto ok = check_alive(); !ok) return ok;
    gtk_window_set_keep_above(m_window, on_top);
    m_always_on_top = on_top;
    return {};
}

Status WebWindow::set_icon(const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                           std::uint32_t height) {
    if (auto ok = check_alive(); !ok) return ok;
    // The buffer must be exactly width x height x 4 bytes: a 16 x 16 icon needs 1024.
    if (width == 0 || height == 0 || rgba.size() != std::size_t{width} * height * 4) {
        return std::unexpected("a window icon needs width x height x 4 bytes of RGBA, got " +
                               std::to_string(rgba.size()) + " bytes for " + std::to_string(width) +
                               " x " + std::to_string(height));
    }
    // g_bytes_new copies the pixels, so the pixbuf does not depend on the vector; rows are packed
    // with no padding, a stride of width x 4 bytes.
    GBytesPtr bytes(g_bytes_new(rgba.data(), rgba.size()));
    GObjectPtr<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                  static_cast<int>(height), static_cast<int>(width * 4)));
    gtk_window_set_icon(m_window, pixbuf.get());
    return {};
}

Status WebWindow::start_dragging() {
    if (auto ok = check_alive(); !ok) return ok;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    // The drag starts at the pointer's current screen position with button 1 and the time of the
    // event being handled (GDK_CURRENT_TIME when there is none).
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(m_window, 1, x, y, gtk_get_current_event_time());
    return {};
}

Status WebWindow::destroy() {
    if (auto ok = check_alive(); !ok) return ok;
    // There is no close request here, so nothing can veto it.
    gtk_widget_destroy(GTK_WIDGET(m_window));  // runs on_destroy
    return {};
}

void WebWindow::evaluate_script(const std::string& script) {
    // Once on_destroy has cleared the pointers, the script is dropped; no callback is passed, so
    // the result and any error are ignored.
    if (!m_view || !m_window) return;
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebWindow::dispatch(const std::string& event, const nlohmann::json& payload) {
    // ASCII-only JSON is a valid script literal whatever the texts hold.
    const auto literal = [](const nlohmann::json& value) {
        return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    };
    // The guard makes a page that has not installed its dispatcher ignore the event.
    evaluate_script("window.__quillmereDispatch && window.__quillmereDispatch(" + literal(event) +
                    ", " + literal(payload) + ");");
}

// m_listening counts the listeners for each event name; an entry goes when its count reaches zero,
// and an unknown name is ignored.
void WebWindow::unlisten(const std::string& event) {
    auto it = m_listening.find(event);
    if (it != m_listening.end() && --it->second <= 0) m_listening.erase(it);
}

namespace {

// Shared by the timer and the engine's callback: whichever finishes first delivers its result, and
// the finished flag stops the other from reaching done a second time.
struct PageCall {
    std::function<void(Result<nlohmann::json>)> done;
    GCancellable* cancellable = nullptr;
    guint timeout_source = 0;
    bool finished = false;

    void finish(Result<nlohmann::json> result) {
        if (finished) return;
        finished = true;
        // A timer that is still pending is removed once the answer comes in; the timer's own path
        // clears timeout_source first, so it never removes itself.
        if (timeout_source) g_source_remove(timeout_source);
        timeout_source = 0;
        done(std::move(result));
    }
    // Holds the one reference from g_cancellable_new.
    ~PageCall() { g_object_unref(cancellable); }
};

}  // namespace

void WebWindow::call_page(const std::string& function_name, const nlohmann::json& argument,
                          unsigned timeout_ms, std::function<void(Result<nlohmann::json>)> done) {
    // A closed window answers at once, through the same done callback.
    if (auto ok = check_alive(); !ok) {
        done(std::unexpected(ok.error()));
        return;
    }
    auto call = std::make_shared<PageCall>();
    call->done = std::move(done);
    call->cancellable = g_cancellable_new();

    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(function_name.c_str()));
    // The argument travels as a string parameter rather than as script text, so it is not
    // ASCII-escaped as in dispatch; the page body parses it with JSON.parse.
    const std::string argument_text =
        argument.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    g_variant_builder_add(&builder, "{sv}", "argument",
                          g_variant_new_string(argument_text.c_str()));

    // One reference for the timer, one for the engine's callback.
    call->timeout_source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, timeout_ms,
        [](gpointer data) -> gboolean {
            // The timer's data is a heap copy of the shared pointer, which the destroy notify
            // deletes when the source goes.
            auto& c = *static_cast<std::shared_ptr<PageCall>*>(data);
            c->timeout_source = 0;
            // Cancelling makes the engine's callback end with an error, which finish then ignores
            // because the call is already finished.
            g_cancellable_cancel(c->cancellable);
            c->finish(std::unexpected(std::string("the page did not answer in time")));
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<PageCall>(call),
        [](gpointer data) { delete static_cast<std::shared_ptr<PageCall>*>(data); });

    // call_page_body runs as an async function whose parameters are the dictionary's name and
    // argument; its JSON string result comes back as a JSCValue.
    webkit_web_view_call_async_javascript_function(
        m_view, call_page_body, -1, g_variant_builder_end(&builder), nullptr, nullptr,
        call->cancellable,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            // The holder deletes the callback's copy of the shared pointer on every return path.
            std::unique_ptr<std::shared_ptr<PageCall>> holder(
                static_cast<std::shared_ptr<PageCall>*>(data));
            GError* raw_error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(view), result, &raw_error);
            GErrorPtr error(raw_error);
            GObjectPtr<JSCValue> owned(value);
            // No value means the script threw or the call was cancelled; the engine's message is
            // passed on when there is one.
            if (!value) {
                (*holder)->finish(
                    std::unexpected(std::string(error ? error->message : "the page call failed")));
                return;
            }
            GCharPtr text(jsc_value_to_string(value));
            // Parsing without exceptions marks bad text as discarded. The page body turns
            // undefined into null, so an empty result arrives as JSON null.
            auto parsed = nlohmann::json::parse(text ? text.get() : "null", nullptr, false);
            if (parsed.is_discarded()) {
                (*holder)->finish(
                    std::unexpected(std::string("the page answered something that is not JSON")));
                return;
            }
            (*holder)->finish(std::move(parsed));
        },
        new std::shared_ptr<PageCall>(call));
}

void WebWindow::report(WindowEvent& event) { m_app.report_window_event(*this, event); }

// Position is outer and size is inner, each reported only when it differs from the last one
// reported: a move alone sends Moved but no Resized.
gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    // Every change is reported as it comes: no coalescing, no delay.
    auto position = window->outer_position();
    auto size = window->inner_size();
    if (position && *position != window->m_last_position) {
        window->m_last_position = *position;
        WindowEvent event;
        event.kind = WindowEventKind::Moved;
        event.position = *position;
        window->report(event);
    }
    // m_window is checked again because reporting the move runs host code, and a window destroyed
    // meanwhile reports no resize.
    if (window->m_window && size && *size != window->m_last_size) {
        window->m_last_size = *size;
        WindowEvent event;
        event.kind = WindowEventKind::Resized;
        event.size = *size;
        window->report(event);
    }
    return FALSE;
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    WindowEvent event;
    event.kind = WindowEventKind::CloseRequested;
    window->report(event);
    // The host sets close_prevented on the event to keep the window open.
    return event.close_prevented ? TRUE : FALSE;  // FALSE: GTK destroys the window
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self) {
    WindowEvent event;
    event.kind = WindowEventKind::Focused;
    static_cast<WebWindow*>(self)->report(event);
    return FALSE;
}

// Runs for every destruction of the GTK window. It disconnects all handlers tied to this object
// and clears the pointers that check_alive tests; only then does it report Destroyed and tell the
// host.
void WebWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    g_signal_handlers_disconnect_by_data(window->m_window, window);
    g_signal_handlers_disconnect_by_data(window->m_view, window);
    if (window->m_message_handler) {
        g_signal_handler_disconnect(window->m_content_manager, window->m_message_handler);
        window->m_message_handler = 0;
    }
    window->m_window = nullptr;
    window->m_view = nullptr;
    window->m_listening.clear();
    WindowEvent event;
    event.kind = WindowEventKind::Destroyed;
    window->report(event);
    window->m_app.window_destroyed(*window);
}

gboolean WebWindow::on_message(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    // Every message to the quillmere handler goes to the host with its reply; returning TRUE tells
    // WebKit the reply is taken care of.
    window->m_app.handle_message(*window, message, reply);
    return TRUE;
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* window = static_cast<WebWindow*>(self);
    // A new document starts with no listeners.
    if (event == WEBKIT_LOAD_COMMITTED) {
        // Listener counts are cleared before the host hears of the commit.
        window->m_listening.clear();
        window->m_app.page_committed(*window);
    } else if (event == WEBKIT_LOAD_FINISHED) {
        window->m_app.page_loaded(*window);
    }
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self) {
    // Response decisions are left to WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto* window = static_cast<WebWindow*>(self);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Navigation inside the window to a page prefix proceeds; a new-window request is always
    // refused, even for those prefixes.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_page_scheme(uri)) return FALSE;
    // The windows only ever show the program's pages, which hold the bridge;
    // other addresses go to the system's handler when the user clicked them.
    webkit_policy_decision_ignore(decision);
    // An address goes to open_url only when the user clicked it and check_openable_url accepts it;
    // open_url's result is ignored.
    if (uri && webkit_navigation_action_is_user_gesture(action) && check_openable_url(uri)) {
        (void)window->m_app.open_url(uri);
    }
    return TRUE;
}

// Closing the view under WebDriver destroys the window directly, with no close request that could
// be vetoed.
void WebWindow::on_view_close(WebKitWebView*, gpointer self) {
    (void)static_cast<WebWindow*>(self)->destroy();
}

}  // namespace shell::gtk
