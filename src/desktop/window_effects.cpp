/*
 * Gives each window the platform material, with a corner radius chosen by label: 22 for the
 * preview window, 28 otherwise.
 */
#include "desktop/window_effects.hpp"

#include "desktop/preview_placement.hpp"

namespace quillmere::desktop {

double window_corner_radius(std::string_view label) {
    return label == kPreviewWindowLabel ? 22 : 28;
}

void apply_window_effects(shell::Window& window) {
    put_window_material(window, {.corner_radius = window_corner_radius(window.label())});
}

}  // namespace quillmere::desktop
