// The application icon, drawn in code so the program carries no picture file.
#pragma once

#include <cstdint>
#include <vector>

namespace quillmere::desktop {

/// Width and height of the application icon in pixels.
inline constexpr std::uint32_t app_icon_size = 128;

/// The application icon as straight (not premultiplied) RGBA, row by row,
/// 4 bytes a pixel: 128 x 128 = 65,536 bytes. A white rounded square with a
/// soft shadow on a light grey rounded tile, bearing a dark geometric "Q".
/// Drawn once on first use; the main window and the tray icon share it.
const std::vector<std::uint8_t>& app_icon_rgba();

/// The same picture drawn at `pixels` x `pixels` (at least 1), in the same
/// layout as app_icon_rgba(); the icon files of the installed program are
/// drawn with it.
std::vector<std::uint8_t> draw_app_icon(std::uint32_t pixels);

}  // namespace quillmere::desktop
