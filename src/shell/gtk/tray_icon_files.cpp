/*
 * Writes status-bar icon images as files that a tray or indicator host can load by icon name.
 * write_tray_icon checks the pixel count and creates the folder with owner-only permissions. A
 * template image becomes a symbolic SVG from symbolic_svg, any other a PNG from write_png_file.
 * Either way replace_file writes a temporary file beside the target and renames it over the
 * target.
 */
#include "shell/gtk/tray_icon_files.h"

#include "shell/gtk/png_image.h"

#include <filesystem>
#include <fstream>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

namespace tarrymark::gtk {

namespace {

namespace fs = std::filesystem;

std::uint8_t alpha_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  // Pixel (x, y) starts at byte (y*width + x)*4, and alpha is byte 3 of it: for width 4, x 1 and y
  // 2 that is byte 39. Callers keep x and y inside the image.
  return image.pixels[(std::size_t{y} * image.width + x) * 4 + 3];
}

Result<void> write_text_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // The stream's failure state after flushing also covers a file that could not be opened.
  if (!out.flush()) return Error{"cannot write " + path};
  return {};
}

// Another running copy may be loading the file right now: it sees the old one or the new one.
Result<void> replace_file(const fs::path& path,
                          const std::function<Result<void>(std::string)>& write) {
  // The process id keeps two running copies from writing the same temporary file: for example
  // icon.svg.1234.tmp.
  const std::string temporary = path.string() + "." + std::to_string(getpid()) + ".tmp";
  if (auto written = write(temporary); !written) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return written;
  }
  std::error_code error;
  // The rename replaces an existing target in one step, so a reader never sees a half-written
  // file.
  fs::rename(temporary, path, error);
  if (error) {
    fs::remove(temporary, error);
    return Error{"cannot write " + path.string() + ": " + error.message()};
  }
  return {};
}

}  // namespace

std::string tray_icon_folder(std::string_view identifier) {
  // GLib answers the cache folder when there is no runtime folder.
  return (fs::path(g_get_user_runtime_dir()) / std::string(identifier) / "status-bar").string();
}

std::string symbolic_svg(const RgbaImage& image) {
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    std::to_string(image.width) + "\" height=\"" + std::to_string(image.height) +
                    "\" viewBox=\"0 0 " + std::to_string(image.width) + " " +
                    std::to_string(image.height) + "\">\n";
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // Each pass takes a whole run of pixels with equal alpha in the row, then jumps x to the run's
    // end.
    for (std::uint32_t x = 0; x < image.width;) {
      const std::uint8_t alpha = alpha_at(image, x, y);
      std::uint32_t end = x + 1;
      while (end < image.width && alpha_at(image, end, y) == alpha) ++end;
      // Fully transparent runs add nothing, since an absent shape is already transparent.
      if (alpha != 0) {
        char opacity[16];
        // g_ascii_formatd always writes a '.' as the decimal point, whatever the locale: for
        // example, alpha 128 gives "0.502".
        g_ascii_formatd(opacity, sizeof opacity, "%.3f", alpha / 255.0);
        svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
               std::to_string(end - x) + "\" height=\"1\" fill-opacity=\"" + opacity + "\"/>\n";
      }
      x = end;
    }
  }
  return svg + "</svg>\n";
}

Result<std::string> write_tray_icon(const std::string& folder, const std::string& name,
                                    const RgbaImage& image, bool is_template) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != std::size_t{image.width} * image.height * 4) {
    return Error{"the status-bar image has no pixels or the wrong number of them"};
  }
  // 0700 lets only the user in; a folder that already exists counts as success.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    return Error{"cannot make the folder " + folder + " for the status-bar icon"};
  }
  // For example, name "tray" gives tray-symbolic.svg with the icon name "tray-symbolic" for a
  // template image, and tray.png with "tray" otherwise.
  const std::string icon_name = is_template ? name + "-symbolic" : name;
  const fs::path path = fs::path(folder) / (icon_name + (is_template ? ".svg" : ".png"));
  auto written = replace_file(path, [&](const std::string& temporary) -> Result<void> {
    if (is_template) return write_text_file(temporary, symbolic_svg(image));
    return write_png_file(image, temporary);
  });
  if (!written) return written.error();
  return icon_name;
}

}  // namespace tarrymark::gtk
