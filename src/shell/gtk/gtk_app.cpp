/*
 * Runs the program on GTK 3 and WebKitGTK. It creates the configured web windows, offers the
 * single-instance service, runs the setup hook, then shows the windows and enters the main loop,
 * and at the end shuts down with a wait for browser storage. Page messages pass through a bridge
 * that checks the page's origin and a per-run random key. It decodes them and sends each to a
 * command, waiting until the network filter is settled, or to a shell operation. Tray, shortcuts
 * and the window manager feed one reachability record that is re-checked whenever one of them
 * changes. m_started, m_main_loop_running and m_exit_requested tell the methods which stage the
 * run is in.
 */
#include "shell/gtk/gtk_app.hpp"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
// Xlib's Status macro would shadow the shell's Status type.
#undef Status

#include "shell/bridge.hpp"
#include "shell/gtk/dialogs.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/monitors.hpp"
#include "shell/gtk/page_arguments.hpp"
#include "shell/gtk/page_files.hpp"
#include "shell/gtk/page_reply.hpp"
#include "shell/gtk/page_scripts.hpp"
#include "shell/gtk/startup_probe.hpp"
#include "shell/page_options.hpp"

namespace shell::gtk {
namespace {

constexpr const char* bridge_name = "quillmere";

// Only the exact text "1" turns the flag on; "true" or "yes" leave it off.
bool env_is_one(const char* name) {
    const char* value = g_getenv(name);
    return value && std::string_view(value) == "1";
}

// Gives an empty string both for a missing property and for one that is not a string, so callers
// cannot tell the two apart.
std::string js_string_property(JSCValue* object, const char* name) {
    GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
    if (!value || !jsc_value_is_string(value.get())) return {};
    GCharPtr text(jsc_value_to_string(value.get()));
    return text ? text.get() : "";
}

}  // namespace

GtkApp::GtkApp(const Config& config, Hooks hooks)
    : m_config(config),
      m_hooks(std::move(hooks)),
      m_web_context(
          std::make_unique<WebContext>(config.identity, env_is_one("QUILLMERE_WEBDRIVER"))) {
    // The provider runs only when an automation session asks for a view.
    m_web_context->set_automation_view_provider([this] { return view_for_automation(); });
    // The preview measurement opens the note preview beside the main window,
    // as following a note reference opens it.
    m_observer = make_startup_probe([this](Window& main) {
        WindowDefinition preview;
        preview.label = "note-preview";
        preview.page = "preview-note.html";
        preview.size = {360, 480};
        preview.position = LogicalPosition{830, 90};
        preview.decorations = false;
        preview.transparent = true;
        preview.parent = main.label();
        if (auto created = create_window(preview); !created) {
            std::fprintf(stderr, "bench: the preview window failed: %s\n", created.error().c_str());
        }
    });
    // A fresh key each run, from the system's random source.
    unsigned char bytes[16] = {};
    // getrandom may fill the buffer in several short reads; the loop adds them up and retries a
    // call cut short by a signal (EINTR), stopping on any other error.
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n > 0)
            filled += static_cast<std::size_t>(n);
        else if (errno != EINTR)
            break;
    }
    // The program refuses to run without a full key, since page messages are checked against it.
    if (filled < sizeof bytes) {
        std::fprintf(stderr, "quillmere: no random bytes for the bridge key\n");
        std::abort();
    }
    static const char digits[] = "0123456789abcdef";
    // Each byte becomes two lowercase hex digits, high half first: 0xa7 gives 10 -> 'a' and 7 ->
    // '7', so the key is 32 characters.
    for (unsigned char byte : bytes) {
        m_bridge_key += digits[byte >> 4];
        m_bridge_key += digits[byte & 15];
    }
}

GtkApp::~GtkApp() {
    // A slot left at 0 was never added (run did not get that far), and 0 is not a source id that
    // g_source_remove accepts.
    for (guint source : m_signal_sources) {
        if (source) g_source_remove(source);
    }
    m_tray.reset();
    m_portal_shortcut.reset();
    m_hotkeys.reset();
    m_windows.clear();
    m_closed.clear();
    // The tray, shortcuts and windows go before the instance service, which is released last.
    m_instance.reset();
}

Result<int> GtkApp::run() {
    // Failing here returns before any window or the main loop exists.
    if (auto opened = open_pages(); !opened) return std::unexpected(opened.error());
    step("shell-ready");
    // The windows first: each starts loading its page, so the web process
    // starts and works while the rest of the start-up runs here.
    for (const WindowDefinition& definition : m_config.windows) {
        auto window = add_window(definition);
        if (!window) return std::unexpected(window.error());
    }
    // Windows are added here but not shown; show_as_defined runs only after setup.
    step("views-created");
    // Later launches for the same data folder reach this program by its name
    // on the session bus; their requests arrive once the main loop runs.
    m_instance = InstanceService::start(m_config.instance_id, [this](InstanceRequest request) {
        if (!m_hooks.on_instance_request) return;
        try {
            m_hooks.on_instance_request(*this, request);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "handling a later launch failed: %s\n", error.what());
        }
    });
    step("instance-offered");
    // The setup hook runs before the main loop takes events, so no page message
    // reaches a command before the program's state exists; the windows appear
    // once it is done, already where the saved geometry puts them.
    if (m_hooks.setup) {
        Status status;
        try {
            status = m_hooks.setup(*this);
        } catch (const std::exception& error) {
            status = std::unexpected(std::string(error.what()));
        }
        if (!status) return std::unexpected(status.error());
    }
    // exit called during setup only records the code, because no main loop is running to quit yet;
    // the run ends here with that code.
    if (m_exit_requested) return m_exit_code;
    step("setup-done");
    // Set before the windows are shown so that create_window from here on shows a new window at
    // once.
    m_started = true;
    for (auto& window : m_windows) window->show_as_defined();

    const auto on_signal = [](gpointer self) -> gboolean {
        static_cast<GtkApp*>(self)->quit_on_signal();
        // The source stays installed so that a second SIGTERM or SIGINT reaches quit_on_signal,
        // which then quits without waiting.
        return G_SOURCE_CONTINUE;
    };
    // g_unix_signal_add delivers the signal as a main-loop event, so quit_on_signal runs in normal
    // code rather than in a signal handler.
    m_signal_sources[0] = g_unix_signal_add(SIGTERM, on_signal, this);
    m_signal_sources[1] = g_unix_signal_add(SIGINT, on_signal, this);

    // What the program sees now is the starting point for later changes.
    check_reachability();

    m_main_loop_running = true;
    gtk_main();
    m_main_loop_running = false;
    // Runs after gtk_main returns, whatever made the loop quit.
    shut_down();
    return m_exit_code;
}

void GtkApp::shut_down() {
    // WebKit's network process writes the pages' browser storage, committing a
    // batch of writes half a second after its first one, and it dies with this
    // process. So the pages are closed first (their last writes reach it) and
    // it is given that long: a preference set just before quitting is kept.
    constexpr gint64 storage_commit_wait_us = 700 * 1000;
    m_instance.reset();
    m_tray.reset();
    m_portal_shortcut.reset();
    m_hotkeys.reset();
    m_windows.clear();
    m_closed.clear();
    m_web_context.reset();
    const gint64 end = g_get_monotonic_time() + storage_commit_wait_us;
    while (g_get_monotonic_time() < end) {
        // Drains every ready event without blocking, then sleeps 10 ms, so the wait does not spin
        // while the network process finishes.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(10 * 1000);
    }
}

void GtkApp::deliver_pending_input() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return;
    // The round trip makes the X server hand over every event it has queued
    // for this connection so far; the loop then dispatches them to the windows,
    // whose web views pass the keys on to their pages. Bounded, in case input
    // keeps pouring in.
    constexpr gint64 limit_us = 500 * 1000;
    gdk_display_sync(display);
    const gint64 end = g_get_monotonic_time() + limit_us;
    // Each iteration handles one event without blocking; the loop stops when the queue is empty or
    // after half a second.
    while (gdk_events_pending() && g_get_monotonic_time() < end) {
        gtk_main_iteration_do(FALSE);
    }
}

void GtkApp::quit_on_signal() {
    // A second signal while the page is still saving ends the program at once.
    if (m_exiting_on_signal || !m_hooks.before_exit) {
        exit(0);
        return;
    }
    m_exiting_on_signal = true;
    try {
        // before_exit gets a continuation and calls it when the page has saved; until then the
        // loop keeps running.
        m_hooks.before_exit(*this, [this] { exit(0); });
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error while preparing to quit: %s\n", error.what());
        exit(0);
    }
}

Result<WebWindow*> GtkApp::add_window(const WindowDefinition& definition) {
    // Labels must be non-empty and unique among live windows; a closed window's label can be used
    // again.
    if (definition.label.empty()) return std::unexpected(std::string("a window needs a label"));
    if (web_window(definition.label)) {
        return std::unexpected("a window with the label " + definition.label + " already exists");
    }
    auto page = page_from_url(definition.page);
    if (!page) return std::unexpected(page.error());
    WindowDefinition checked = definition;
    checked.page = *page;
    // The window keeps a reference to this app, which owns it through m_windows.
    m_windows.push_back(std::make_unique<WebWindow>(*this, checked));
    return m_windows.back().get();
}

Window* GtkApp::window(const std::string& label) { return web_window(label); }

WebWindow* GtkApp::web_window(const std::string& label) {
    for (auto& window : m_windows) {
        // A window whose native window is gone is skipped even before window_destroyed moves it
        // out of m_windows.
        if (window->label() == label && window->alive()) return window.get();
    }
    return nullptr;
}

std::vector<Window*> GtkApp::windows() {
    std::vector<Window*> out;
    for (auto& window : m_windows) {
        if (window->alive()) out.push_back(window.get());
    }
    return out;
}

Result<Window*> GtkApp::create_window(const WindowDefinition& definition) {
    auto window = add_window(definition);
    if (!window) return std::unexpected(window.error());
    // Before the run has started, the loop in run() shows every window, so this one is only queued
    // there.
    if (m_started) (*window)->show_as_defined();
    return static_cast<Window*>(*window);
}

Result<std::optional<Monitor>> GtkApp::primary_monitor() {
    return primary_monitor_of(gdk_display_get_default());
}

Result<std::vector<Monitor>> GtkApp::available_monitors() {
    return monitors_of(gdk_display_get_default());
}

void GtkApp::emit(const std::string& event, const nlohmann::json& payload) {
    for (auto& window : m_windows) {
        if (window->alive() && window->listens(event)) window->dispatch(event, payload);
    }
}

bool GtkApp::emit_to(const std::string& label, const std::string& event,
                     const nlohmann::json& payload) {
    WebWindow* window = web_window(label);
    if (!window) return false;
    // Returns true whenever the window exists, even when it does not listen for the event and
    // nothing is sent.
    if (window->listens(event)) window->dispatch(event, payload);
    return true;
}

std::string GtkApp::shell_version() const {
    // Gives text such as "GTK major.minor, WebKitGTK major.minor.micro" built from the libraries
    // loaded at run time.
    return "GTK " + std::to_string(gtk_get_major_version()) + "." +
           std::to_string(gtk_get_minor_version()) + ", WebKitGTK " +
           std::to_string(webkit_get_major_version()) + "." +
           std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version());
}

bool GtkApp::prefers_dark_theme() const {
    gboolean dark = FALSE;
    // Reads only GTK's own setting, not the desktop's colour-scheme preference.
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark;
}

Result<std::optional<Monitor>> GtkApp::monitor_at(int x, int y) {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    // A point outside every monitor is an empty answer, not an error.
    if (!monitor) return std::optional<Monitor>{};
    return std::optional<Monitor>(describe_monitor(display, monitor));
}

Result<PhysicalPosition> GtkApp::cursor_position() {
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    GdkScreen* screen = nullptr;
    // GDK reports the pointer in logical pixels.
    gdk_device_get_position(pointer, &screen, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    // Multiplied by the scale of the monitor under the pointer to give physical pixels: (100, 50)
    // on a scale-2 monitor gives (200, 100). The int64 product avoids int overflow.
    const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    return PhysicalPosition{std::int64_t{x} * scale, std::int64_t{y} * scale};
}

// Every window of this shell is a WebWindow.
void GtkApp::ask_confirm(Window& parent, const ConfirmRequest& request,
                         std::function<void(bool)> done) {
    gtk::ask_confirm(static_cast<WebWindow&>(parent).gtk_window(), request, std::move(done));
}

void GtkApp::show_message(Window& parent, const ConfirmRequest& request,
                          std::function<void()> done) {
    gtk::show_message(static_cast<WebWindow&>(parent).gtk_window(), request, std::move(done));
}

void GtkApp::ask_save_path(Window& parent, const SaveDialogRequest& request,
                           std::function<void(std::optional<std::string>)> done) {
    gtk::ask_save_path(static_cast<WebWindow&>(parent).gtk_window(), request, std::move(done));
}

void GtkApp::ask_open_paths(Window& parent, const OpenDialogRequest& request,
                            std::function<void(std::optional<std::vector<std::string>>)> done) {
    gtk::ask_open_paths(static_cast<WebWindow&>(parent).gtk_window(), request, std::move(done));
}

Status GtkApp::create_tray(const TrayDefinition& definition,
                           std::function<void(Application&, const TrayEvent&)> on_event) {
    // Only one tray icon is allowed per run.
    if (m_tray) return std::unexpected(std::string("the program has a tray icon already"));
    auto tray = TrayHost::create(
        definition,
        [this, on_event = std::move(on_event)](const TrayEvent& event) {
            try {
                on_event(*this, event);
            } catch (const std::exception& error) {
                std::fprintf(stderr, "tray event handler failed: %s\n", error.what());
            }
        },
        // A host that comes or goes while running: after this turn of the main
        // loop, once the tray has settled on its new kind.
        [this] { post([this] { check_reachability(); }); });
    if (!tray) return std::unexpected(tray.error());
    m_tray = std::move(*tray);
    return {};
}

Status GtkApp::register_hotkey(const Hotkey& hotkey,
                               std::function<void(Application&, HotkeyState)> on_event) {
    auto handler = [this, on_event = std::move(on_event)](HotkeyState state) {
        try {
            on_event(*this, state);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "shortcut handler failed: %s\n", error.what());
        }
    };
    // On a Wayland session this program is an XWayland client: its X11 grab
    // fires only while one of its own windows has the focus, so the desktop's
    // GlobalShortcuts portal is asked as well.
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    const bool wayland_session = wayland && *wayland;
    // The portal shortcut is started only once, for the first hotkey registered in a Wayland
    // session.
    if (wayland_session && !m_portal_shortcut) {
        m_portal_shortcut = PortalShortcut::start(
            portal_trigger(hotkey), "显示或隐藏 Quillmere", handler,
            [this](bool bound, const std::string& why) {
                // Deferred with post because the portal answers from inside its own callback.
                post([this] { check_reachability(); });
                if (!bound) {
                    std::fprintf(stderr,
                                 "global shortcut on Wayland: %s; the shortcut works only while a "
                                 "Quillmere window "
                                 "has the focus (bind `quillmere --toggle` to a key in the "
                                 "desktop's keyboard "
                                 "settings instead)\n",
                                 why.c_str());
                }
            });
    }
    // Without an X11 display this returns an error even when the portal request above went out.
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
        return std::unexpected(std::string("global shortcuts need an X11 display"));
    }
    if (!m_hotkeys) m_hotkeys = std::make_unique<HotkeyGrabber>();
    auto grabbed = m_hotkeys->add(hotkey, handler);
    // Under XWayland the grab only fires while a window of this program has the focus, so it does
    // not count as reachable from anywhere; there only a bound portal shortcut does.
    if (grabbed && !wayland_session) m_hotkey_grabbed = true;
    return grabbed;
}

namespace {

/// Whether the window manager minimises windows, as far as can be told before
/// asking it: none at all cannot, and sway never does. Others are trusted
/// until one is seen to ignore the request.
bool window_manager_minimizes() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
    const char* sway = g_getenv("SWAYSOCK");
    if (sway && *sway) return false;
    GdkScreen* screen = gdk_display_get_default_screen(display);
    // The window manager must advertise _NET_WM_STATE_HIDDEN, the state of a minimised window.
    return gdk_x11_screen_supports_net_wm_hint(
        screen, gdk_atom_intern_static_string("_NET_WM_STATE_HIDDEN"));
}

}  // namespace

Reachability GtkApp::reachability() const {
    Reachability reach;
    if (m_tray) reach.tray = m_tray->kind();
    reach.hotkey = m_hotkey_grabbed || (m_portal_shortcut && m_portal_shortcut->bound());
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    reach.wayland = wayland && *wayland;
    // Once a minimise request is seen to be ignored, this stays false for the rest of the run.
    reach.minimize = !m_minimize_ignored && window_manager_minimizes();
    // Later launches can reach this one only while the instance service runs.
    reach.relaunch = m_instance != nullptr;
    return reach;
}

void GtkApp::note_minimize_ignored() {
    // Reported and logged only once per run.
    if (m_minimize_ignored) return;
    m_minimize_ignored = true;
    std::fprintf(
        stderr,
        "the window manager does not minimise windows: closing the window hides it instead\n");
    check_reachability();
}

void GtkApp::check_reachability() {
    // Changes before start-up finishes are not reported; run makes the first real check.
    if (!m_started && !m_main_loop_running) return;
    const Reachability now = reachability();
    if (m_seen_reachability && *m_seen_reachability == now) return;
    const bool first = !m_seen_reachability;
    const std::string before = first ? std::string() : m_seen_reachability->tray;
    m_seen_reachability = now;
    // The first check records a baseline only: no log and no hook.
    if (first) return;
    // Only tray changes are logged; any change calls the hook.
    if (before != now.tray) {
        if (now.tray.empty()) {
            std::fprintf(stderr, "tray: the tray host went away (%s); no tray icon shows now\n",
                         before.c_str());
        } else {
            std::fprintf(stderr, "tray: a tray host shows the icon now (%s)\n", now.tray.c_str());
        }
    }
    if (m_hooks.on_reachability_changed) {
        try {
            m_hooks.on_reachability_changed(*this);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "reachability handler failed: %s\n", error.what());
        }
    }
}

void GtkApp::notify_once(const std::string& key, const std::string& summary,
                         const std::string& body) {
    // The key is stored before the bus is checked, so a notification that could not be sent is not
    // tried again later.
    if (!m_notified.insert(key).second) return;
    // Only a session bus that is there (see reveal_in_file_manager).
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = g_get_user_runtime_dir();
    GCharPtr socket(g_build_filename(runtime ? runtime : "", "bus", nullptr));
    // A bus is taken as present when its address is in the environment or the standard socket
    // exists under the runtime directory.
    if (!(address && *address) && !g_file_test(socket.get(), G_FILE_TEST_EXISTS)) {
        std::fprintf(stderr, "quillmere: no session bus for the notification \"%s\"\n",
                     summary.c_str());
        return;
    }
    GError* raw_error = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    if (!bus) {
        GErrorPtr error(raw_error);
        std::fprintf(stderr, "quillmere: no session bus for the notification: %s\n",
                     error ? error->message : "unknown error");
        return;
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(m_config.identity.identifier.c_str()));
    const gchar* no_actions[] = {nullptr};
    g_dbus_connection_call(
        bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susss^as@a{sv}i)", m_config.identity.product_name.c_str(), 0u, "",
                      summary.c_str(), body.c_str(), no_actions, g_variant_builder_end(&hints), -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GError* call_error = nullptr;
            GVariantPtr reply(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &call_error));
            // A reply means the notification was accepted; its id is not kept.
            if (reply) return;
            GErrorPtr error(call_error);
            std::fprintf(stderr, "quillmere: the notification was not shown: %s\n",
                         error ? error->message : "no answer");
        },
        nullptr);
}

Status GtkApp::open_url(const std::string& url) {
    // The URL must pass check_openable_url before any handler is started.
    if (auto allowed = check_openable_url(url); !allowed) return allowed;
    GError* raw_error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error)) {
        GErrorPtr error(raw_error);
        return std::unexpected("cannot open " + url + ": " +
                               (error ? error->message : "no handler"));
    }
    return {};
}

void GtkApp::watch_child(int pid, std::function<void(int wait_status)> on_exit) {
    using Handler = std::function<void(int)>;
    // The handler lives on the heap until GLib removes the watch, which it does after the child
    // has exited and been reported, and the destroy notify then deletes it.
    g_child_watch_add_full(
        G_PRIORITY_DEFAULT, pid,
        [](GPid, gint status, gpointer data) {
            auto& handler = *static_cast<Handler*>(data);
            if (handler) handler(status);
        },
        new Handler(std::move(on_exit)), [](gpointer data) { delete static_cast<Handler*>(data); });
}

void GtkApp::reveal_in_file_manager(const std::string& path, std::function<void()> fallback) {
    // org.freedesktop.FileManager1 is what file managers offer for "show in folder";
    // the call is made without waiting, and any failure (no session bus, no file
    // manager on it) falls back.
    using Fallback = std::function<void()>;
    // Heap-held because either this function or the async reply has to run and free it, depending
    // on the path taken.
    auto* pending = new Fallback(std::move(fallback));
    GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
    GCharPtr uri(g_file_get_uri(file.get()));
    // Only a session bus that is there: asking for one otherwise may start a
    // bus daemon of its own (X11 autolaunch) that outlives the program.
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = g_get_user_runtime_dir();
    GCharPtr socket(g_build_filename(runtime ? runtime : "", "bus", nullptr));
    // The same bus-presence test as notify_once: with neither an address nor a socket, no
    // connection is tried.
    const bool has_bus = (address && *address) || g_file_test(socket.get(), G_FILE_TEST_EXISTS);
    GError* raw_error = nullptr;
    GObjectPtr<GDBusConnection> bus(
        has_bus ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error) : nullptr);
    if (!bus) {
        GErrorPtr error(raw_error);
        (*pending)();
        delete pending;
        return;
    }
    const gchar* uris[] = {uri.get(), nullptr};
    g_dbus_connection_call(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes ownership, so the fallback is freed on success and failure alike.
            std::unique_ptr<Fallback> fallback_call(static_cast<Fallback*>(data));
            GError* call_error = nullptr;
            GVariantPtr reply(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &call_error));
            if (reply) return;
            GErrorPtr error(call_error);
            std::fprintf(
                stderr, "quillmere: no file manager shows items (%s); opening the folder instead\n",
                error ? error->message : "no answer");
            // The fallback runs only when the call failed or was not answered within 10 seconds.
            if (*fallback_call) (*fallback_call)();
        },
        pending);
}

void GtkApp::post(std::function<void()> fn, unsigned delay_ms) {
    auto* task = new std::function<void()>(std::move(fn));
    const auto run_task = [](gpointer data) -> gboolean {
        try {
            (*static_cast<std::function<void()>*>(data))();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "posted task failed: %s\n", error.what());
        }
        // Every task runs once; returning G_SOURCE_REMOVE ends the source, and free_task then
        // deletes the function.
        return G_SOURCE_REMOVE;
    };
    const auto free_task = [](gpointer data) { delete static_cast<std::function<void()>*>(data); };
    // With no delay the task waits for an idle turn of the loop at idle priority; otherwise a
    // timer at default priority.
    if (delay_ms == 0) {
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_task, task, free_task);
    } else {
        g_timeout_add_full(G_PRIORITY_DEFAULT, delay_ms, run_task, task, free_task);
    }
}

namespace {

// A GFileMonitor on one folder; its signal handler is disconnected before the
// monitor goes, so no callback can reach a destroyed watch.
class GioDirectoryWatch final : public DirectoryWatch {
public:
    GioDirectoryWatch(GFileMonitor* monitor, std::function<void()> on_change)
        : m_monitor(monitor), m_on_change(std::move(on_change)) {
        m_handler = g_signal_connect(m_monitor.get(), "changed",
                                     G_CALLBACK(&GioDirectoryWatch::changed), this);
    }
    ~GioDirectoryWatch() override {
        // Disconnected before the monitor is cancelled and released, so a signal already queued
        // cannot reach this object once it is destroyed.
        g_signal_handler_disconnect(m_monitor.get(), m_handler);
        g_file_monitor_cancel(m_monitor.get());
    }
    GioDirectoryWatch(const GioDirectoryWatch&) = delete;
    GioDirectoryWatch& operator=(const GioDirectoryWatch&) = delete;

private:
    static void changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
        // Only changes to the folder's contents count; attribute changes and an upcoming unmount
        // are ignored.
        if (event == G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED ||
            event == G_FILE_MONITOR_EVENT_PRE_UNMOUNT)
            return;
        auto* self = static_cast<GioDirectoryWatch*>(data);
        try {
            self->m_on_change();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "folder watch failed: %s\n", error.what());
        }
    }

    GObjectPtr<GFileMonitor> m_monitor;
    std::function<void()> m_on_change;
    gulong m_handler = 0;
};

}  // namespace

std::unique_ptr<DirectoryWatch> GtkApp::watch_directory(const std::string& path,
                                                        std::function<void()> on_change) {
    GObjectPtr<GFile> folder(g_file_new_for_path(path.c_str()));
    GError* raw_error = nullptr;
    GFileMonitor* monitor =
        g_file_monitor_directory(folder.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &raw_error);
    GErrorPtr error(raw_error);
    // Any failure gives a null watch; the error is dropped.
    if (monitor == nullptr) return nullptr;
    return std::make_unique<GioDirectoryWatch>(monitor, std::move(on_change));
}

void GtkApp::exit(int code) {
    // A later call still updates the code, so the last code given is the one returned; the loop is
    // asked to quit only once.
    m_exit_code = code;
    if (m_exit_requested) return;
    m_exit_requested = true;
    // Before the loop runs, run() sees m_exit_requested after setup and returns without entering
    // it.
    if (m_main_loop_running) gtk_main_quit();
}

void GtkApp::prepare_content_manager(WebKitUserContentManager* manager) {
    // Registered with a reply, so each page message gets an answer back; the scripts added next
    // give the pages this run's key.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, bridge_name,
                                                                           nullptr);
    add_page_scripts(manager, m_bridge_key, m_config.page_constants_json,
                     m_observer ? m_observer->page_script() : nullptr);
}

void GtkApp::handle_message(WebWindow& caller, JSCValue* message, WebKitScriptMessageReply* reply) {
    // Created first so that every path below answers the page, errors included.
    auto page_reply = std::make_shared<PageReply>(reply, jsc_value_get_context(message));
    if (!from_own_page(caller, message)) {
        page_reply->answer(
            std::unexpected(std::string("only the program's own pages may call it")));
        return;
    }
    auto decoded = decode_message(message);
    if (!decoded) {
        page_reply->answer(std::unexpected(std::move(decoded.error())));
        return;
    }
    dispatch(caller, *decoded, std::move(page_reply));
}

bool GtkApp::from_own_page(WebWindow& caller, JSCValue* message) const {
    const char* uri = caller.web_view() ? webkit_web_view_get_uri(caller.web_view()) : nullptr;
    // The trailing "/" makes the page URI need the exact origin, so a host that only begins with
    // the same text does not pass.
    if (!uri || !g_str_has_prefix(uri, (std::string(page_origin) + "/").c_str())) return false;
    // Only the top frame of the program's page holds this run's key (see
    // bridge_key_script); a frame made from srcdoc, blob: or data: does not.
    return jsc_value_is_object(message) && js_string_property(message, "bridgeKey") == m_bridge_key;
}

Result<GtkApp::PageMessage> GtkApp::decode_message(JSCValue* keyed) {
    // The page's envelope carries the key beside a nested message object of the form {kind, name,
    // args}.
    GObjectPtr<JSCValue> sent(jsc_value_object_get_property(keyed, "message"));
    JSCValue* message = sent.get();
    if (!jsc_value_is_object(message)) {
        return std::unexpected(std::string("a message to the program must be {kind, name, args}"));
    }
    // The arguments default to "{}", the value for args that are missing, undefined or null.
    PageMessage decoded{js_string_property(message, "kind"), js_string_property(message, "name"),
                        "{}"};
    if ((decoded.kind != "command" && decoded.kind != "shell") || decoded.name.empty()) {
        return std::unexpected(std::string(
            "a message to the program must be {kind: 'command' or 'shell', name, args}"));
    }
    // The arguments travel on as JSON text, read by the command or operation
    // they are for.
    GObjectPtr<JSCValue> args(jsc_value_object_get_property(message, "args"));
    if (args && !jsc_value_is_undefined(args.get()) && !jsc_value_is_null(args.get())) {
        // Only a plain object is accepted: arrays and primitives are refused.
        if (!jsc_value_is_object(args.get()) || jsc_value_is_array(args.get())) {
            return std::unexpected("the arguments of " + decoded.name + " must be an object");
        }
        auto text = page_arguments_json(args.get());
        if (!text)
            return std::unexpected("the arguments of " + decoded.name +
                                   " cannot be written as JSON");
        decoded.args_json = std::move(*text);
    }
    return decoded;
}

void GtkApp::dispatch(WebWindow& caller, const PageMessage& message,
                      std::shared_ptr<PageReply> reply) {
    // answer keeps its own reference to the reply, so it stays usable after reply is moved into
    // run_page_command.
    Answer answer = answer_through(reply);
    try {
        if (message.kind == "command") {
            if (m_observer) m_observer->command_asked(message.name);
            run_page_command(caller, message.name, message.args_json, std::move(reply));
            return;
        }
        // The startup observer may claim a shell message for itself and answer it with null.
        if (m_observer && m_observer->take_page_message(message.name, message.args_json, caller)) {
            answer(nlohmann::json(nullptr));
            return;
        }
        run_shell_operation(*this, m_config, caller, message.name, message.args_json, answer);
    } catch (const std::exception& error) {
        // An exception from either path becomes the page's error answer, so the page's call does
        // not hang.
        answer(std::unexpected(std::string(error.what())));
    }
}

void GtkApp::run_page_command(WebWindow& caller, const std::string& name, std::string args_json,
                              std::shared_ptr<PageReply> reply) {
    if (!m_web_context->network_filter_settled()) {
        // A command's answer is what brings note content into a page; none
        // goes out before the page is kept off the network.
        m_web_context->with_network_filter([this, window = &caller, label = caller.label(), name,
                                            args_json = std::move(args_json),
                                            reply](WebKitUserContentFilter*) {
            // The window is looked up again by label, and its address compared, because it may
            // have closed, or been replaced by a new window with the same label, while the filter
            // was pending.
            WebWindow* still_there = web_window(label);
            if (still_there != window || !still_there->alive()) {
                reply->answer(std::unexpected("the window " + label + " has been closed"));
                return;
            }
            // The filter is settled by now, so this call goes straight to run_command.
            run_page_command(*still_there, name, args_json, reply);
        });
        return;
    }
    // The reply may come later (a command that waits for a program it started);
    // it holds the page's reply until then.
    run_command(*this, m_hooks, caller, name, args_json, [reply](Result<std::string> result) {
        if (result) {
            reply->answer_value_text(*result);
        } else {
            reply->answer(std::unexpected(std::move(result.error())));
        }
    });
    // Runs when run_command returns, which may be before the reply has been sent.
    if (m_observer) m_observer->command_answered(name, caller);
}

void GtkApp::page_committed(WebWindow&) { step("page-committed"); }

void GtkApp::page_loaded(WebWindow& window) {
    if (m_observer) m_observer->page_loaded(window);
    WindowEvent loaded;
    loaded.kind = WindowEventKind::PageLoaded;
    report_window_event(window, loaded);
}

void GtkApp::report_window_event(WebWindow& window, WindowEvent& event) {
    if (!m_hooks.on_window_event) return;
    try {
        m_hooks.on_window_event(*this, window, event);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "window event handler failed: %s\n", error.what());
    }
}

void GtkApp::window_destroyed(WebWindow& window) {
    for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
        if (it->get() != &window) continue;
        m_closed.push_back(std::move(*it));
        // The window is kept in m_closed, not deleted here.
        m_windows.erase(it);
        break;
    }
    // Deleted on the next turn of the loop: the window's own code may still be
    // on the stack (a page asked it to destroy itself).
    if (m_closed.size() == 1) {
        post([this] { m_closed.clear(); });
    }
}

WebKitWebView* GtkApp::view_for_automation() {
    // The session's first window is the main window; later ones are new windows.
    if (m_automation_views++ == 0 && !m_config.windows.empty()) {
        if (WebWindow* main = web_window(m_config.windows.front().label)) return main->web_view();
    }
    WindowDefinition definition;
    definition.label = "automation-" + std::to_string(m_automation_views);
    definition.page = "index.html";
    auto window = create_window(definition);
    return window ? static_cast<WebWindow*>(*window)->web_view() : nullptr;
}

Result<int> run(const Config& config, Hooks hooks) {
    // GTK 3 can place windows only on X11; on a Wayland session it runs through XWayland.
    gdk_set_allowed_backends("x11");
    // GTK is given no command-line arguments, so none of its own options are parsed.
    int argc = 0;
    char** argv = nullptr;
    if (!gtk_init_check(&argc, &argv)) {
        const char* display = g_getenv("DISPLAY");
        return std::unexpected(std::string("cannot open the X11 display") +
                               (display && *display ? std::string(" ") + display
                                                    : std::string(" (DISPLAY is not set)")));
    }
    choose_rendering();
    g_set_prgname("quillmere");
    g_set_application_name(config.identity.product_name.c_str());
    // The app is heap-allocated so its address stays fixed for the callbacks that capture this.
    auto app = std::make_unique<GtkApp>(config, std::move(hooks));
    return app->run();
}

}  // namespace shell::gtk
