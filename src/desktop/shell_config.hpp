// The shell's built-in configuration for this program.
#pragma once

#include "shell/shell.hpp"

namespace quillmere::desktop {

/// The built-in shell configuration: identity, the main window, the permission
/// set and the plug-in page operations (launch at login).
shell::Config shell_config();

}  // namespace quillmere::desktop
