// The arguments a page sends with a message, as the JSON text the program reads.
#pragma once

#include <jsc/jsc.h>

#include <optional>
#include <string>

namespace shell::gtk {

/// The arguments object `args` as JSON text, written by the page's own engine
/// and read by no one here: each command or shell operation reads its own.
/// nullopt when it cannot be written as JSON (a cycle, a BigInt).
std::optional<std::string> page_arguments_json(JSCValue* args);

}  // namespace shell::gtk
