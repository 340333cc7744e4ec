// Linux has no system material like the translucent HUD window of macOS, and
// GTK offers no blur behind a window. The windows are transparent and each page
// paints its own translucent, rounded background, so nothing is added here.
#include "desktop/window_effects.hpp"

namespace quillmere::desktop {

void put_window_material(shell::Window&, const WindowMaterial&) {}

}  // namespace quillmere::desktop
