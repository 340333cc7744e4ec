// The running program on the session bus: a GApplication under the program's
// instance id, which later launches activate ("show the window") or whose
// action "toggle" they call. Later launches reach it with hand_over()
// (gtk_shell.hpp).
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "shell/gtk/gobject_ptr.hpp"
#include "shell/shell.hpp"

namespace shell::gtk {

class InstanceService {
public:
    using Handler = std::function<void(InstanceRequest)>;

    /// Registers `id` on the session bus. nullptr when there is no session bus
    /// or the name cannot be had; the program then runs on without it (its data
    /// folder's lock still keeps a second program out).
    static std::unique_ptr<InstanceService> start(const std::string& id, Handler on_request);
    ~InstanceService();
    InstanceService(const InstanceService&) = delete;
    InstanceService& operator=(const InstanceService&) = delete;

private:
    explicit InstanceService(Handler on_request) : m_on_request(std::move(on_request)) {}

    Handler m_on_request;
    GObjectPtr<GApplication> m_application;
    GObjectPtr<GSimpleAction> m_toggle;
};

/// The object path of the GApplication with this id ("a.b-c" -> "/a/b_c").
std::string instance_object_path(const std::string& id);

}  // namespace shell::gtk
