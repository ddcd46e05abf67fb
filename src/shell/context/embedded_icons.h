#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tarrymark {

// Generated at build time from icons/ (library tarrymark_embedded_icons).

// icons/32x32.png decoded: 32 x 32 pixels, red, green, blue, alpha, rows top down (4096 bytes).
std::span<const std::uint8_t> default_window_icon_rgba();

// icons/tray-template.png as stored: the 22 x 22 template image of the status-bar icon.
std::vector<std::uint8_t> tray_icon_png();

}  // namespace tarrymark
