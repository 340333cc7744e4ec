// The scripts the program puts into each of its pages before the page's own
// scripts run: the bridge key, the link clicks handed to the system, the mark
// for pages painted on the CPU, and the program's constants.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace shell::gtk {

/// Adds the scripts to a new window's content manager. `bridge_key` is this
/// run's key (only the top frame of a page of the program's origin learns it);
/// `page_constants_json`, when not empty, becomes window.quillmereProgram;
/// `extra_script`, when not null, is added last (a measurement's probe).
void add_page_scripts(WebKitUserContentManager* manager, const std::string& bridge_key,
                      const std::string& page_constants_json, const char* extra_script = nullptr);

}  // namespace shell::gtk
