// What a window asks of the application that made it. The windows see the
// application through this alone, so nothing below the application depends on
// it; GtkApp is the one implementation.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "shell/shell.hpp"

namespace shell::gtk {

class WebContext;
class WebWindow;

class WindowHost {
public:
    /// The shared web context every view is made on.
    virtual WebContext& web_context() = 0;
    /// The open window labelled `label`, or nullptr.
    virtual WebWindow* web_window(const std::string& label) = 0;
    /// Fills a new window's content manager: the bridge handler and the page scripts.
    virtual void prepare_content_manager(WebKitUserContentManager* manager) = 0;
    /// One message from a page: a command or a shell operation. Always replied.
    virtual void handle_message(WebWindow& caller, JSCValue* message,
                                WebKitScriptMessageReply* reply) = 0;
    /// A window event for the program's hook.
    virtual void report_window_event(WebWindow& window, WindowEvent& event) = 0;
    /// A window's view started showing a new document.
    virtual void page_committed(WebWindow& window) = 0;
    /// A window's page finished loading.
    virtual void page_loaded(WebWindow& window) = 0;
    /// The GTK window is gone: forget it now, delete the object on the next turn.
    virtual void window_destroyed(WebWindow& window) = 0;
    /// Opens a web address with the system's handler (a link the user clicked).
    virtual Status open_url(const std::string& url) = 0;

protected:
    ~WindowHost() = default;
};

}  // namespace shell::gtk
