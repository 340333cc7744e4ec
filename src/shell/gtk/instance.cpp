/*
 * Makes the first running program reachable on the D-Bus session bus and lets later launches reach
 * it. start() wraps a GApplication under the instance id and sends its activate signal to the
 * stored handler as a Show request. Its "toggle" action reaches the same handler as a Toggle
 * request. The service is given up when registration fails or leaves no bus connection.
 * hand_over() is the calling side: it uses the org.freedesktop.Application interface at the path
 * instance_object_path() derives from the same id.
 */
#include "shell/gtk/instance.hpp"

#include <cstdio>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/gtk_shell.hpp"

namespace shell::gtk {

// The signal handlers below get the raw service pointer as user data, so the service lives on the
// heap and keeps that address for its whole life.
std::unique_ptr<InstanceService> InstanceService::start(const std::string& id, Handler on_request) {
    if (id.empty() || !g_application_id_is_valid(id.c_str())) return nullptr;
    // Built with new because the constructor is private and std::make_unique could not reach it.
    std::unique_ptr<InstanceService> service(new InstanceService(std::move(on_request)));
    service->m_application.reset(g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS));

    // The unary plus turns the captureless lambda into the plain function pointer G_CALLBACK
    // needs; it reaches the service through the user-data pointer.
    g_signal_connect(service->m_application.get(), "activate",
                     G_CALLBACK(+[](GApplication*, gpointer self) {
                         static_cast<InstanceService*>(self)->m_on_request(InstanceRequest::Show);
                     }),
                     service.get());
    // A parameterless action, so callers invoke it through ActivateAction with an empty parameter
    // array, as hand_over does.
    service->m_toggle.reset(g_simple_action_new("toggle", nullptr));
    g_signal_connect(service->m_toggle.get(), "activate",
                     G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                         static_cast<InstanceService*>(self)->m_on_request(InstanceRequest::Toggle);
                     }),
                     service.get());
    g_action_map_add_action(G_ACTION_MAP(service->m_application.get()),
                            G_ACTION(service->m_toggle.get()));

    GError* raw_error = nullptr;
    if (!g_application_register(service->m_application.get(), nullptr, &raw_error)) {
        GErrorPtr error(raw_error);
        std::fprintf(stderr, "cannot offer the program on the session bus: %s\n",
                     error ? error->message : "unknown error");
        return nullptr;
    }
    // Without a session bus GApplication runs as a plain local one; nothing
    // could reach it, so it is not kept. A remote one would mean another
    // program holds the name, which the data folder's lock rules out.
    if (g_application_get_dbus_connection(service->m_application.get()) == nullptr ||
        g_application_get_is_remote(service->m_application.get())) {
        return nullptr;
    }
    return service;
}

// Removes every handler that carries this object as user data, so a signal emitted later cannot
// call into a destroyed service.
InstanceService::~InstanceService() {
    if (m_toggle) g_signal_handlers_disconnect_by_data(m_toggle.get(), this);
    if (m_application) g_signal_handlers_disconnect_by_data(m_application.get(), this);
}

// Builds the path by prefixing a slash, then turning dots into slashes and dashes into
// underscores; for example "org.ex-ample.App" gives "/org/ex_ample/App".
std::string instance_object_path(const std::string& id) {
    std::string path = "/" + id;
    for (char& c : path) {
        if (c == '.') c = '/';
        if (c == '-') c = '_';
    }
    return path;
}

Status hand_over(const std::string& id, InstanceRequest request) {
    GError* raw_error = nullptr;
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
    if (!bus) {
        GErrorPtr error(raw_error);
        return std::unexpected(std::string("no session bus: ") +
                               (error ? error->message : "unknown error"));
    }
    // The launching desktop's start-up id lets the running program take the focus.
    GVariantBuilder platform;
    g_variant_builder_init(&platform, G_VARIANT_TYPE_VARDICT);
    if (const char* startup_id = g_getenv("DESKTOP_STARTUP_ID"); startup_id && *startup_id) {
        g_variant_builder_add(&platform, "{sv}", "desktop-startup-id",
                              g_variant_new_string(startup_id));
    }
    // Sinking the floating reference lets each retry embed the same dictionary with @ without the
    // first call consuming it.
    GVariantPtr platform_data(g_variant_ref_sink(g_variant_builder_end(&platform)));

    const std::string path = instance_object_path(id);
    constexpr gint64 patience_us = 5 * G_USEC_PER_SEC;
    const gint64 give_up = g_get_monotonic_time() + patience_us;
    Status outcome;
    for (;;) {
        // Built anew for each attempt because the call consumes a floating parameters value.
        GVariant* parameters =
            request == InstanceRequest::Toggle
                ? g_variant_new("(s@av@a{sv})", "toggle",
                                g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0),
                                platform_data.get())
                : g_variant_new("(@a{sv})", platform_data.get());
        raw_error = nullptr;
        // NO_AUTO_START keeps the bus from launching anything for the name, so only an already
        // running program can answer.
        GVariantPtr reply(g_dbus_connection_call_sync(
            bus.get(), id.c_str(), path.c_str(), "org.freedesktop.Application",
            request == InstanceRequest::Toggle ? "ActivateAction" : "Activate", parameters, nullptr,
            G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &raw_error));
        if (reply) {
            outcome = {};
            break;
        }
        GErrorPtr error(raw_error);
        // Only these two errors mean the program may still be registering; any other error, or
        // none at all, ends the loop at once.
        const bool not_there_yet =
            error && (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                      g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER));
        if (!not_there_yet || g_get_monotonic_time() > give_up) {
            outcome = std::unexpected(std::string(error ? error->message : "no answer"));
            break;
        }
        // 100 ms between attempts gives about fifty tries within the five seconds.
        g_usleep(100 * 1000);
    }
    return outcome;
}

}  // namespace shell::gtk
