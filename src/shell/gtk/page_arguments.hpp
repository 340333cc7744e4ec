// The arguments a page sends with a message, as the JSON text the commands read.
#pragma once

#include <jsc/jsc.h>

#include <optional>
#include <string>

namespace shell::gtk {

/// The arguments object `args` as JSON text; nullopt when it cannot be written
/// as JSON. A string under "bytes" (a pasted picture in Base64, megabytes long)
/// is copied into the text as it is when nothing in it needs escaping, instead
/// of going through JSON.stringify; `args` loses that member on the way.
std::optional<std::string> page_arguments_json(JSCValue* args);

}  // namespace shell::gtk
