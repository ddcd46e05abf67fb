#pragma once

#include "common/result.h"
#include "shell/shell_handle.h"

#include <cstdint>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <span>
#include <string>
#include <vector>

namespace tarrymark::gtk {

// Any thread: gdk-pixbuf's loaders keep no shared state.
Result<RgbaImage> decode_png_bytes(const std::vector<std::uint8_t>& bytes);

// A new pixbuf over a copy of the pixels; the caller owns the reference.
GdkPixbuf* pixbuf_from_rgba(std::uint32_t width, std::uint32_t height,
                            std::span<const std::uint8_t> rgba);

Result<void> write_png_file(const RgbaImage& image, const std::string& path);

}  // namespace tarrymark::gtk
