/*
 * Binds one global shortcut through the desktop portal's GlobalShortcuts interface on the session
 * bus, step by step and without blocking. start first reads the interface's version property to
 * see whether the portal has it, then create_session and bind each go through request. request
 * listens for the Request object's Response signal before calling the method, and it hands the
 * response code and results to the continuation held in m_pending. Once a session exists,
 * Activated and Deactivated signals for it are forwarded to the handler. finish reports the
 * outcome at most once. The destructor cancels pending calls, drops every subscription and closes
 * the session.
 */
#include "shell/gtk/portal_shortcuts.hpp"

#include <atomic>

#include "shell/gtk/gobject_ptr.hpp"

namespace shell::gtk {
namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* shortcuts_interface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* shortcut_id = "toggle";

// Tokens are unique only within this process: the counter starts at 1, so the first token is
// "quillmere1". It is atomic, so two threads never get the same number.
std::string next_token() {
    static std::atomic<unsigned> counter{0};
    return "quillmere" + std::to_string(++counter);
}

/// Where the portal puts the Request object for `token` of this connection.
std::string request_path(GDBusConnection* connection, const std::string& token) {
    // A unique bus name such as ":1.42" loses its colon and has its dots turned into underscores.
    // With token "quillmere3" the path becomes
    // /org/freedesktop/portal/desktop/request/1_42/quillmere3.
    std::string sender = g_dbus_connection_get_unique_name(connection);
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (char& c : sender) {
        if (c == '.') c = '_';
    }
    return std::string(portal_path) + "/request/" + sender + "/" + token;
}

}  // namespace

std::unique_ptr<PortalShortcut> PortalShortcut::start(const std::string& trigger,
                                                      const std::string& description,
                                                      Handler on_event, Outcome on_outcome) {
    // The constructor is private, so make_unique cannot reach it. A failed bus connection shows up
    // here as a null m_connection.
    std::unique_ptr<PortalShortcut> shortcut(
        new PortalShortcut(std::move(on_event), std::move(on_outcome)));
    if (!shortcut->m_connection) return nullptr;
    shortcut->m_trigger = trigger;
    shortcut->m_description = description;

    // Only a portal that has the interface answers its version.
    g_dbus_connection_call(
        shortcut->m_connection.get(), portal_name, portal_path, "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", shortcuts_interface, "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, shortcut->m_cancellable.get(),
        +[](GObject* source, GAsyncResult* result, gpointer self) {
            // The call times out after 5000 ms. Both that timeout and a missing interface lead to
            // the failure branch below.
            GError* raw_error = nullptr;
            GVariantPtr reply(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
            GErrorPtr error(raw_error);
            // Cancellation comes from the destructor, so `self` may already be gone; the callback
            // returns without touching it.
            if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
            auto* portal = static_cast<PortalShortcut*>(self);
            if (!reply) {
                portal->finish(false,
                               std::string("the desktop offers no GlobalShortcuts portal (") +
                                   (error ? error->message : "no answer") + ")");
                return;
            }
            portal->create_session();
        },
        shortcut.get());
    return shortcut;
}

PortalShortcut::PortalShortcut(Handler on_event, Outcome on_outcome)
    : m_on_event(std::move(on_event)), m_on_outcome(std::move(on_outcome)) {
    // Errors are discarded here; when there is no session bus the connection is null, and start
    // returns nullptr.
    m_connection.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    m_cancellable.reset(g_cancellable_new());
}

PortalShortcut::~PortalShortcut() {
    // Cancelling first keeps the async callbacks, which hold a raw `this`, from running on a
    // destroyed object.
    g_cancellable_cancel(m_cancellable.get());
    if (m_connection) {
        for (guint id :
             {m_response_subscription, m_activated_subscription, m_deactivated_subscription}) {
            if (id) g_dbus_connection_signal_unsubscribe(m_connection.get(), id);
        }
        if (!m_session.empty()) {
            g_dbus_connection_call(m_connection.get(), portal_name, m_session.c_str(),
                                   "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
            // The Close call has no callback and is only queued; flushing sends it before the
            // connection is released.
            g_dbus_connection_flush_sync(m_connection.get(), nullptr, nullptr);
        }
    }
}

void PortalShortcut::request(const char* method, GVariant* parameters, const std::string& token,
                             std::function<void(guint32, GVariant*)> then) {
    // Listen before calling: the Response may come before the call's answer.
    if (m_response_subscription)
        g_dbus_connection_signal_unsubscribe(m_connection.get(), m_response_subscription);
    // Only one request is pending at a time: a new request replaces both the Response subscription
    // and the continuation.
    m_pending = std::move(then);
    m_response_subscription = g_dbus_connection_signal_subscribe(
        m_connection.get(), portal_name, "org.freedesktop.portal.Request", "Response",
        request_path(m_connection.get(), token).c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
            GVariant* signal_values, gpointer self) {
            auto* portal = static_cast<PortalShortcut*>(self);
            // If the signal values fail to parse, this default is neither 0 (success) nor 1
            // (declined), so it counts as a plain failure.
            guint32 response = 2;
            GVariant* raw_results = nullptr;
            g_variant_get(signal_values, "(u@a{sv})", &response, &raw_results);
            GVariantPtr results(raw_results);
            // The continuation is moved out before it runs because it may call request again
            // (create_session's continuation calls bind). That call overwrites m_pending, which
            // would otherwise destroy the closure while it is still running.
            auto next = std::move(portal->m_pending);
            portal->m_pending = nullptr;
            if (next) next(response, results.get());
        },
        this, nullptr);
    // The returned request path is not used; the result arrives only through the Response signal
    // subscribed above.
    g_dbus_connection_call(
        m_connection.get(), portal_name, portal_path, shortcuts_interface, method, parameters,
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, m_cancellable.get(),
        +[](GObject* source, GAsyncResult* result, gpointer self) {
            GError* raw_error = nullptr;
            GVariantPtr reply(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
            GErrorPtr error(raw_error);
            if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
            auto* portal = static_cast<PortalShortcut*>(self);
            if (!reply) {
                // Clearing the continuation makes a Response that arrives late do nothing.
                portal->m_pending = nullptr;
                portal->finish(false, std::string("the GlobalShortcuts portal refused: ") +
                                          (error ? error->message : "no answer"));
                return;
            }
        },
        this);
}

void PortalShortcut::create_session() {
    // This token fixes the Request path that request listens on. A second token names the session.
    const std::string token = next_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(next_token().c_str()));
    request("CreateSession", g_variant_new("(a{sv})", &options), token,
            [this](guint32 response, GVariant* results) {
                const char* session = nullptr;
                if (response == 0 && results) {
                    // The session handle is accepted whether the portal sends it as a string or as
                    // an object path.
                    if (!g_variant_lookup(results, "session_handle", "&s", &session)) {
                        g_variant_lookup(results, "session_handle", "&o", &session);
                    }
                }
                if (!session) {
                    finish(false, "the GlobalShortcuts portal gave no session");
                    return;
                }
                m_session = session;
                // Activation signals are subscribed before binding, so a press right after the
                // binding is not missed.
                listen_for_activations();
                bind();
            });
}

void PortalShortcut::bind() {
    const std::string token = next_token();
    GVariantBuilder shortcut;
    g_variant_builder_init(&shortcut, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&shortcut, "{sv}", "description",
                          g_variant_new_string(m_description.c_str()));
    g_variant_builder_add(&shortcut, "{sv}", "preferred_trigger",
                          g_variant_new_string(m_trigger.c_str()));
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&shortcuts, "(sa{sv})", shortcut_id, &shortcut);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    request("BindShortcuts",
            g_variant_new("(oa(sa{sv})sa{sv})", m_session.c_str(), &shortcuts, "", &options), token,
            [this](guint32 response, GVariant*) {
                // 0 means bound and 1 means the user declined; any other code is reported as a
                // generic failure.
                if (response == 0) {
                    finish(true, {});
                } else {
                    finish(false, response == 1 ? "the user declined the shortcut"
                                                : "the desktop did not bind the shortcut");
                }
            });
}

void PortalShortcut::listen_for_activations() {
    const auto subscribe = [this](const char* signal, HotkeyState state) {
        // The pair is owned by the subscription and freed by the destroy notify when the
        // subscription is removed.
        auto* data = new std::pair<PortalShortcut*, HotkeyState>(this, state);
        return g_dbus_connection_signal_subscribe(
            m_connection.get(), portal_name, shortcuts_interface, signal, portal_path, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE,
            +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, gpointer user_data) {
                auto& [portal, event_state] =
                    *static_cast<std::pair<PortalShortcut*, HotkeyState>*>(user_data);
                const char* session = nullptr;
                const char* id = nullptr;
                g_variant_get(parameters, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
                // Signals for other sessions, or for shortcut ids other than shortcut_id, are
                // ignored.
                if (portal->m_session != session || std::string_view(id) != shortcut_id) return;
                // The copy keeps the callable alive even if the handler destroys this object while
                // it runs.
                auto handler = portal->m_on_event;
                handler(event_state);
            },
            data,
            +[](gpointer user_data) {
                delete static_cast<std::pair<PortalShortcut*, HotkeyState>*>(user_data);
            });
    };
    m_activated_subscription = subscribe("Activated", HotkeyState::Pressed);
    m_deactivated_subscription = subscribe("Deactivated", HotkeyState::Released);
}

void PortalShortcut::finish(bool bound, const std::string& why) {
    // m_finished makes sure the outcome is reported at most once, even when several failure paths
    // fire.
    if (m_finished) return;
    m_finished = true;
    m_bound = bound;
    if (m_on_outcome) m_on_outcome(bound, why);
}

}  // namespace shell::gtk
