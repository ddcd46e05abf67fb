/*
 * Converts between PNG data and RgbaImage, whose pixels are tightly packed 8-bit RGBA rows, using
 * gdk-pixbuf. decode_png_bytes feeds the bytes to a PNG loader, makes sure there is an alpha
 * channel and copies the rows without their stride padding. pixbuf_from_rgba wraps a copy of
 * packed pixels in a pixbuf, and write_png_file saves such a pixbuf as a PNG. Failures come back
 * as Error, carrying GLib's message where there is one.
 */
#include "shell/gtk/png_image.h"

#include <cstring>

namespace tarrymark::gtk {

namespace {

// Takes ownership of the error and frees it; the fallback text covers a failure that set no
// GError.
std::string take_message(GError* error, const char* fallback) {
  std::string message = error ? error->message : fallback;
  g_clear_error(&error);
  return message;
}

void free_copied_pixels(guchar* pixels, gpointer) {
  g_free(pixels);
}

}  // namespace

Result<RgbaImage> decode_png_bytes(const std::vector<std::uint8_t>& bytes) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (!loader) return Error{"cannot decode the PNG: " + take_message(error, "no PNG loader")};
  const bool wrote = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
  // After a failed write, closing only reports the same failure again.
  GError* close_error = nullptr;
  const bool closed = gdk_pixbuf_loader_close(loader, &close_error);
  // When the write failed, its error is reported and close's is discarded; when only the close
  // failed, close's error is reported.
  if (!wrote || !closed) {
    g_object_unref(loader);
    if (!wrote) g_clear_error(&close_error);
    return Error{"cannot decode the PNG: " +
                 take_message(wrote ? close_error : error, "unknown error")};
  }
  GdkPixbuf* loaded = gdk_pixbuf_loader_get_pixbuf(loader);
  // add_alpha returns a new pixbuf with four channels whether or not the source had alpha, so
  // every row below holds width*4 bytes of pixels.
  GdkPixbuf* rgba = loaded ? gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0) : nullptr;
  g_object_unref(loader);
  if (!rgba) return Error{"cannot decode the PNG: no image"};

  RgbaImage image;
  image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(rgba));
  image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(rgba));
  // Rows may be longer than their pixels; only the first width*4 bytes of each row are copied. A
  // 3-pixel-wide image, for example, takes 12 bytes per row whatever its rowstride is.
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* data = gdk_pixbuf_read_pixels(rgba);
  image.pixels.reserve(std::size_t{image.width} * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const guint8* row = data + static_cast<std::size_t>(y) * stride;
    image.pixels.insert(image.pixels.end(), row, row + std::size_t{image.width} * 4);
  }
  g_object_unref(rgba);
  return image;
}

GdkPixbuf* pixbuf_from_rgba(std::uint32_t width, std::uint32_t height,
                            std::span<const std::uint8_t> rgba) {
  // The pixels must be packed exactly: a 2x2 image needs 16 bytes, and any other count gives
  // nullptr.
  if (width == 0 || height == 0 || rgba.size() != std::size_t{width} * height * 4) return nullptr;
  auto* copy = static_cast<guchar*>(g_malloc(rgba.size()));
  std::memcpy(copy, rgba.data(), rgba.size());
  // The rowstride is width*4 because the copy is packed. The pixbuf owns the copy and frees it
  // with g_free through free_copied_pixels when its last reference goes.
  return gdk_pixbuf_new_from_data(copy, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(width),
                                  static_cast<int>(height), static_cast<int>(width * 4),
                                  &free_copied_pixels, nullptr);
}

Result<void> write_png_file(const RgbaImage& image, const std::string& path) {
  GdkPixbuf* pixbuf = pixbuf_from_rgba(image.width, image.height, image.pixels);
  if (!pixbuf) return Error{"the image has no pixels or the wrong number of them"};
  GError* error = nullptr;
  // The nullptr ends the option list, so the PNG is saved with default options.
  const bool saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) return Error{"cannot write " + path + ": " + take_message(error, "unknown error")};
  return {};
}

}  // namespace tarrymark::gtk
