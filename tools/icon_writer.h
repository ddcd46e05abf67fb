#pragma once

#include <ostream>
#include <string>

namespace tarrymark::tools {

// Writes the generated source of the default window icon (decoded to 32 x 32 RGBA here, at build
// time) and of the tray icon (kept as PNG bytes, decoded by the program).
void write_icons(std::ostream& out, const std::string& window_icon_png,
                 const std::string& tray_icon_png);

}  // namespace tarrymark::tools
