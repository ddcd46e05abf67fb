/*
 * Tests how the status-bar icon is written to files. Each test gets a new temporary folder that is
 * removed afterwards, and the embedded tray PNG is decoded once in SetUp. The tests check the file
 * names and folder permissions after repeated writes, that images whose pixel data does not fit
 * their size are refused, and that GTK's icon theme finds the symbolic icon by name and draws it
 * in a requested colour.
 */
#include "shell/gtk/tray_icon_files.h"

#include "gtk_test_support.h"
#include "shell/context/embedded_icons.h"
#include "shell/gtk/png_image.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <set>

namespace tarrymark {
namespace {

namespace fs = std::filesystem;

class TrayIconFilesTest : public testing::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // mkdtemp replaces the six X's in place and creates the folder with mode 0700, so the template
    // must be a writable array.
    char pattern[] = "/tmp/tarrymark-icons-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    auto image = gtk::decode_png_bytes(tray_icon_png());
    ASSERT_TRUE(image.ok()) << image.error().message;
    image_ = std::move(image).value();
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::set<std::string> files() const {
    std::set<std::string> names;
    // Folders are listed as well as files, relative to the temporary folder, so the expected set
    // names both folder levels.
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
      names.insert(fs::relative(entry.path(), folder_).string());
    }
    return names;
  }

  std::string folder_;
  RgbaImage image_;
};

TEST_F(TrayIconFilesTest, EveryStartRewritesTheSameFile) {
  const std::string folder = folder_ + "/com.tarrymark.app/status-bar";
  // Three rounds stand for three program starts: the files afterwards must be the same as after
  // one, so each write replaces its file rather than adding one.
  for (int start = 0; start < 3; ++start) {
    auto symbolic = gtk::write_tray_icon(folder, "com.tarrymark.app-tray", image_, true);
    ASSERT_TRUE(symbolic.ok()) << symbolic.error().message;
    // A symbolic icon gets "-symbolic" after its name and, by the listing below, is stored as SVG;
    // a plain one keeps its name and is stored as PNG.
    EXPECT_EQ(symbolic.value(), "com.tarrymark.app-tray-symbolic");
    auto plain = gtk::write_tray_icon(folder, "com.tarrymark.app-other", image_, false);
    ASSERT_TRUE(plain.ok()) << plain.error().message;
    EXPECT_EQ(plain.value(), "com.tarrymark.app-other");
  }
  EXPECT_EQ(files(), (std::set<std::string>{"com.tarrymark.app", "com.tarrymark.app/status-bar",
                                            "com.tarrymark.app/status-bar/"
                                            "com.tarrymark.app-tray-symbolic.svg",
                                            "com.tarrymark.app/status-bar/"
                                            "com.tarrymark.app-other.png"}));
  // Only the permission bits are compared: the written folder must be rwx for the owner and closed
  // to group and others.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(TrayIconFilesTest, BrokenImageIsRefused) {
  RgbaImage broken = image_;
  // One byte fewer leaves the buffer short of width × height × 4, and an empty image has no pixels
  // at all; both writes must fail.
  broken.pixels.pop_back();
  EXPECT_FALSE(gtk::write_tray_icon(folder_, "tray", broken, true).ok());
  EXPECT_FALSE(gtk::write_tray_icon(folder_, "tray", RgbaImage{}, false).ok());
}

// What an indicator host does with a symbolic icon: it draws the icon's shape in its own colour.
TEST_F(TrayIconFilesTest, SymbolicIconIsDrawnInTheColourAskedFor) {
  auto name = gtk::write_tray_icon(folder_, "tarrymark-test-tray", image_, true);
  ASSERT_TRUE(name.ok()) << name.error().message;
  GtkIconTheme* theme = gtk_icon_theme_new();
  gtk_icon_theme_append_search_path(theme, folder_.c_str());
  GtkIconInfo* info = gtk_icon_theme_lookup_icon(
      theme, name.value().c_str(), static_cast<int>(image_.width), GtkIconLookupFlags{});
  ASSERT_NE(info, nullptr) << "the symbolic icon is not found by name";
  const GdkRGBA red{1, 0, 0, 1};
  GError* error = nullptr;
  GdkPixbuf* drawn =
      gtk_icon_info_load_symbolic(info, &red, nullptr, nullptr, nullptr, nullptr, &error);
  ASSERT_NE(drawn, nullptr) << (error ? error->message : "");
  ASSERT_EQ(gdk_pixbuf_get_width(drawn), static_cast<int>(image_.width));
  ASSERT_EQ(gdk_pixbuf_get_n_channels(drawn), 4);
  const guint8* pixels = gdk_pixbuf_read_pixels(drawn);
  const int stride = gdk_pixbuf_get_rowstride(drawn);
  int opaque = 0;
  for (std::uint32_t y = 0; y < image_.height; ++y) {
    for (std::uint32_t x = 0; x < image_.width; ++x) {
      // Rows of the drawn picture are stepped by its rowstride, which may exceed width × 4; the
      // source pixels are packed four bytes apiece.
      const guint8* pixel = pixels + y * stride + x * 4;
      const int alpha = image_.pixels[(y * image_.width + x) * 4 + 3];
      // Alpha must match the source within 8 levels, and every fully opaque source pixel must come
      // out close to pure red.
      EXPECT_NEAR(pixel[3], alpha, 8) << x << "," << y;
      if (alpha == 255) {
        ++opaque;
        EXPECT_GE(pixel[0], 240);
        EXPECT_LE(pixel[1], 15);
        EXPECT_LE(pixel[2], 15);
      }
    }
  }
  // At least 20 opaque pixels, so the colour checks ran over a real shape.
  EXPECT_GE(opaque, 20) << "the image has hardly a shape to draw";
  g_object_unref(drawn);
  g_object_unref(info);
  g_object_unref(theme);
}

}  // namespace
}  // namespace tarrymark
