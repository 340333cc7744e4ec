// The global shortcut on Wayland sessions, through the XDG desktop portal's
// GlobalShortcuts interface: the desktop binds the key (asking the user where
// it wants to) and tells the program when it is pressed.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/shell.hpp"

namespace shell::gtk {

class PortalShortcut {
public:
    using Handler = std::function<void(HotkeyState)>;
    /// Told once whether the desktop bound the shortcut, with its reason if not.
    using Outcome = std::function<void(bool bound, const std::string& why)>;

    /// Starts the portal session and the binding of one shortcut, whose
    /// preferred trigger is `trigger` ("CTRL+ALT+g"). nullptr when there is no
    /// session bus. The outcome arrives later on the main loop.
    static std::unique_ptr<PortalShortcut> start(const std::string& trigger,
                                                 const std::string& description, Handler on_event,
                                                 Outcome on_outcome);
    ~PortalShortcut();
    PortalShortcut(const PortalShortcut&) = delete;
    PortalShortcut& operator=(const PortalShortcut&) = delete;

    bool bound() const { return m_bound; }

private:
    PortalShortcut(Handler on_event, Outcome on_outcome);
    /// Calls a portal method that answers through a Request object's Response
    /// signal; `then` gets the response code and results (nullptr on failure).
    void request(const char* method, GVariant* parameters, const std::string& token,
                 std::function<void(guint32 response, GVariant* results)> then);
    void create_session();
    void bind();
    void finish(bool bound, const std::string& why);
    void listen_for_activations();

    Handler m_on_event;
    Outcome m_on_outcome;
    GObjectPtr<GDBusConnection> m_connection;
    GObjectPtr<GCancellable> m_cancellable;
    std::string m_trigger;
    std::string m_description;
    std::string m_session;
    guint m_response_subscription = 0;
    guint m_activated_subscription = 0;
    guint m_deactivated_subscription = 0;
    std::function<void(guint32, GVariant*)> m_pending;
    bool m_bound = false;
    bool m_finished = false;
};

}  // namespace shell::gtk
