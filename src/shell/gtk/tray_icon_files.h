#pragma once

// Where the status-bar icons' images live on disk, for the indicator host and the tray to load
// by name. One folder per user and application, rewritten at every start, so that no run leaves
// a folder of its own behind. Main thread.

#include "common/result.h"
#include "shell/shell_handle.h"

#include <string>
#include <string_view>

namespace tarrymark::gtk {

// $XDG_RUNTIME_DIR/<identifier>/status-bar, or below the cache folder without a runtime folder.
std::string tray_icon_folder(std::string_view identifier);

// The image as an SVG of its shape alone, one rectangle per run of equally opaque pixels in a
// row: a symbolic icon, which the tray and the indicator hosts draw in the panel's foreground.
std::string symbolic_svg(const RgbaImage& image);

// Writes the image under `name` into `folder`, replacing an earlier copy through a rename, and
// answers the icon name to look it up by. A template image becomes the symbolic icon
// `name`-symbolic, any other a plain PNG icon `name`.
Result<std::string> write_tray_icon(const std::string& folder, const std::string& name,
                                    const RgbaImage& image, bool is_template);

}  // namespace tarrymark::gtk
