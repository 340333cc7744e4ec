// An onlooker of the running application: the steps of the start-up, the
// commands pages ask and are answered, the pages loaded, and the page messages
// meant for the onlooker itself. The desktop program runs without one; the
// start-up measurement (StartupProbe) is one, made when the benchmarks ask.
#pragma once

#include <string_view>

#include "shell/shell.hpp"

namespace shell::gtk {

class ShellObserver {
public:
    virtual ~ShellObserver() = default;

    /// A step of the start-up reached ("shell-ready", "page-committed"...).
    virtual void step(const char* step) = 0;
    /// A page asked for command `name`.
    virtual void command_asked(std::string_view name) = 0;
    /// Command `name` was answered to the page in `caller`.
    virtual void command_answered(std::string_view name, Window& caller) = 0;
    /// A page's shell message: true when it was meant for the observer, which
    /// took it (the page is answered null and nothing else runs).
    virtual bool take_page_message(std::string_view name, std::string_view args_json,
                                   Window& caller) = 0;
    /// The page of `window` finished loading.
    virtual void page_loaded(Window& window) = 0;
    /// A script every page gets at its start, or nullptr.
    virtual const char* page_script() const = 0;
};

}  // namespace shell::gtk
