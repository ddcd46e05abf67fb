/*
 * Puts status-bar icons on screen through Ayatana AppIndicator, keeping each indicator with its
 * menu handler in icons_, keyed by the caller's id. create writes the icon image, builds the
 * indicator and its GTK menu, and activates it. set_menu swaps in a freshly built menu. clear
 * hides and releases every indicator. Menu clicks travel from the GTK widgets through sink_
 * together with the icon's handler. ids_ mirrors the keys of icons_ under mutex_, so has can
 * answer from any thread without touching icons_.
 */
#include "shell/gtk/tray_layer.h"

#include "shell/gtk/tray_icon_files.h"
#include "shell/gtk/tray_indicator.h"
#include "shell/gtk/tray_menu_widgets.h"

#include <libayatana-appindicator/app-indicator.h>

namespace tarrymark::gtk {

TrayLayer::TrayLayer(std::string indicator_prefix, std::string product_name, MenuEventSink sink)
    : indicator_prefix_(std::move(indicator_prefix)),
      product_name_(std::move(product_name)),
      sink_(std::move(sink)) {}

TrayLayer::~TrayLayer() {
  clear();
}

GtkWidget* TrayLayer::menu_widget(const Menu& menu, const MenuEventHandler& handler) {
  // sink_ and the handler are captured by copy, so the menu keeps working however long GTK holds
  // it. A click on an icon created without a handler is dropped.
  return build_gtk_menu(menu, [sink = sink_, handler](const std::string& item) {
    if (handler) sink(handler, item);
  });
}

Result<void> TrayLayer::create(TrayIconSpec spec) {
  // icons_ is only touched on the main thread, so this lookup needs no lock. Only ids_ is shared
  // with has.
  if (icons_.contains(spec.id)) return Error{"a status-bar icon with id " + spec.id + " exists"};
  // With prefix "tarrymark" and id "tray", the result is "tarrymark-tray". It names both the image
  // file and the indicator.
  const std::string indicator_id = indicator_prefix_ + "-" + spec.id;
  const std::string folder = tray_icon_folder(indicator_prefix_);
  auto icon_name = write_tray_icon(folder, indicator_id, spec.image, spec.image_is_template);
  if (!icon_name) return icon_name.error();
  GObject* indicator = new_tray_indicator(
      {indicator_id, icon_name.value(), folder, spec.image, spec.image_is_template, product_name_});
  if (!indicator) return Error{"cannot create the status-bar icon " + spec.id};
  GtkWidget* menu = menu_widget(spec.menu, spec.on_menu_event);
  // The menu is attached before the status turns active, so the icon never appears without one.
  app_indicator_set_menu(APP_INDICATOR(indicator), GTK_MENU(menu));
  app_indicator_set_status(APP_INDICATOR(indicator), APP_INDICATOR_STATUS_ACTIVE);
  icons_.emplace(spec.id, Icon{indicator, std::move(spec.on_menu_event)});
  // ids_ gains the id only after icons_ holds it, so has never reports an icon that is not fully
  // set up.
  std::lock_guard lock(mutex_);
  ids_.insert(spec.id);
  return {};
}

Result<void> TrayLayer::set_menu(std::string_view id, const Menu& menu) {
  const auto found = icons_.find(id);
  if (found == icons_.end()) return Error{"no status-bar icon with id " + std::string(id)};
  // The indicator takes the menu whole and drops the one it showed.
  app_indicator_set_menu(APP_INDICATOR(found->second.indicator),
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
  // This reads back whatever menu the indicator holds now, including one replaced by set_menu.
  return GTK_WIDGET(app_indicator_get_menu(APP_INDICATOR(found->second.indicator)));
}

void TrayLayer::clear() {
  for (auto& [id, icon] : icons_) {
    // The icon is made passive before the reference from new_tray_indicator is dropped.
    app_indicator_set_status(APP_INDICATOR(icon.indicator), APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(icon.indicator);
  }
  icons_.clear();
  {
    std::lock_guard lock(mutex_);
    ids_.clear();
  }
}

}  // namespace tarrymark::gtk
