// The background material behind a window's web content.
#pragma once

#include <string_view>

#include "shell/shell.hpp"

namespace quillmere::desktop {

/// How the material behind a window is shaped.
struct WindowMaterial {
    double corner_radius = 28;
    bool operator==(const WindowMaterial&) const = default;
};

/// 22 for the preview window ("note-preview"), 28 for every other window.
double window_corner_radius(std::string_view label);

/// Puts the platform's material behind the window's content. The platform
/// variant is chosen at build time (window_material_*.cpp); failures are ignored.
void put_window_material(shell::Window& window, const WindowMaterial& material);
/// Puts the platform's background material behind a window; failures are ignored.
void apply_window_effects(shell::Window& window);

}  // namespace quillmere::desktop
