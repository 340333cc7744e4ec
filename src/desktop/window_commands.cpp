/*
 * Registers no window commands: add_window_commands leaves the table unchanged.
 */
#include "desktop/window_commands.hpp"

namespace quillmere::desktop {

void add_window_commands(CommandTable&) {}

}  // namespace quillmere::desktop
