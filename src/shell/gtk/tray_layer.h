#pragma once

// Status-bar icons over Ayatana AppIndicator, which falls back to an XEmbed tray icon when no
// StatusNotifier host is on the bus. The images are kept in one folder per user, rewritten at
// every start (tray_icon_files.h). create, set_menu, gtk_menu and clear run on the main thread;
// has may be called from any thread and reads the ids under mutex_.

#include "common/result.h"
#include "shell/shell_handle.h"

#include <functional>
#include <gtk/gtk.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace tarrymark::gtk {

// Hands a menu event to the program; the backend runs it outside the menu's own signal.
using MenuEventSink = std::function<void(MenuEventHandler handler, std::string id)>;

class TrayLayer {
 public:
  TrayLayer(std::string indicator_prefix, std::string product_name, MenuEventSink sink);
  ~TrayLayer();
  TrayLayer(const TrayLayer&) = delete;
  TrayLayer& operator=(const TrayLayer&) = delete;

  Result<void> create(TrayIconSpec spec);
  Result<void> set_menu(std::string_view id, const Menu& menu);
  bool has(std::string_view id);
  // The menu widget that the icon shows now, or null.
  GtkWidget* gtk_menu(std::string_view id) const;
  // Removes every icon; the image files stay for the next start to rewrite.
  void clear();

 private:
  struct Icon {
    GObject* indicator = nullptr;  // an AppIndicator
    MenuEventHandler on_menu_event;
  };

  GtkWidget* menu_widget(const Menu& menu, const MenuEventHandler& handler);

  std::string indicator_prefix_;
  std::string product_name_;
  MenuEventSink sink_;
  std::map<std::string, Icon, std::less<>> icons_;
  std::mutex mutex_;
  std::set<std::string, std::less<>> ids_;
};

}  // namespace tarrymark::gtk
