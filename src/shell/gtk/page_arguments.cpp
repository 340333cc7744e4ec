/*
 * Serializes a page message's arguments to compact JSON through JavaScriptCore, giving nullopt
 * when that fails.
 */
#include "shell/gtk/page_arguments.hpp"

#include "shell/gtk/gobject_ptr.hpp"

namespace shell::gtk {

std::optional<std::string> page_arguments_json(JSCValue* args) {
    GCharPtr text(jsc_value_to_json(args, 0));
    if (!text) return std::nullopt;
    return std::string(text.get());
}

}  // namespace shell::gtk
