#include "shell/gtk/tray_layer.h"

#include "shell/gtk/png_image.h"
#include "shell/gtk/tray_menu_widgets.h"

#include <filesystem>
#include <libayatana-appindicator/app-indicator.h>

namespace tarrymark::gtk {

TrayLayer::TrayLayer(std::string indicator_prefix, MenuEventSink sink)
    : indicator_prefix_(std::move(indicator_prefix)), sink_(std::move(sink)) {}

TrayLayer::~TrayLayer() {
  clear();
}

Result<std::string> TrayLayer::write_icon_file(const std::string& id, const RgbaImage& image) {
  if (icon_folder_.empty()) {
    GError* error = nullptr;
    gchar* folder = g_dir_make_tmp("tarrymark-tray-XXXXXX", &error);
    if (!folder) {
      const std::string message = error ? error->message : "unknown error";
      g_clear_error(&error);
      return Error{"cannot make a folder for the status-bar icon: " + message};
    }
    icon_folder_ = folder;
    g_free(folder);
  }
  // A new name for every image, since the indicator host caches icons by name.
  const std::string name = id + "-" + std::to_string(++icon_files_);
  if (auto written = write_png_file(image, icon_folder_ + "/" + name + ".png"); !written) {
    return written.error();
  }
  return name;
}

GtkWidget* TrayLayer::menu_widget(const Menu& menu, const MenuEventHandler& handler) {
  return build_gtk_menu(menu, [sink = sink_, handler](const std::string& item) {
    if (handler) sink(handler, item);
  });
}

Result<void> TrayLayer::create(TrayIconSpec spec) {
  if (icons_.contains(spec.id)) return Error{"a status-bar icon with id " + spec.id + " exists"};
  auto icon_name = write_icon_file(spec.id, spec.image);
  if (!icon_name) return icon_name.error();
  const std::string indicator_id = indicator_prefix_ + "-" + spec.id;
  AppIndicator* indicator =
      app_indicator_new_with_path(indicator_id.c_str(), icon_name.value().c_str(),
                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_folder_.c_str());
  if (!indicator) return Error{"cannot create the status-bar icon " + spec.id};
  GtkWidget* menu = menu_widget(spec.menu, spec.on_menu_event);
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  icons_.emplace(spec.id, Icon{indicator, std::move(spec.on_menu_event)});
  std::lock_guard lock(mutex_);
  ids_.insert(spec.id);
  return {};
}

Result<void> TrayLayer::set_menu(std::string_view id, const Menu& menu) {
  const auto found = icons_.find(id);
  if (found == icons_.end()) return Error{"no status-bar icon with id " + std::string(id)};
  // The indicator takes the menu whole and drops the one it showed.
  app_indicator_set_menu(static_cast<AppIndicator*>(found->second.indicator),
                         GTK_MENU(menu_widget(menu, found->second.on_menu_event)));
  return {};
}

bool TrayLayer::has(std::string_view id) {
  std::lock_guard lock(mutex_);
  return ids_.contains(id);
}

GtkWidget* TrayLayer::gtk_menu(std::string_view id) const {
  const auto found = icons_.find(id);
  if (found == icons_.end()) return nullptr;
  return GTK_WIDGET(app_indicator_get_menu(static_cast<AppIndicator*>(found->second.indicator)));
}

void TrayLayer::clear() {
  for (auto& [id, icon] : icons_) {
    app_indicator_set_status(static_cast<AppIndicator*>(icon.indicator),
                             APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(icon.indicator);
  }
  icons_.clear();
  {
    std::lock_guard lock(mutex_);
    ids_.clear();
  }
  if (!icon_folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(icon_folder_, ignored);
    icon_folder_.clear();
  }
}

}  // namespace tarrymark::gtk
