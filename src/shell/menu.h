#pragma once

#include <string>
#include <vector>

namespace tarrymark {

enum class MenuEntryKind { item, check_item, separator };

// One entry of a status-bar menu as plain data; the backend turns a whole menu into widgets.
struct MenuEntry {
  MenuEntryKind kind = MenuEntryKind::item;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;

  bool operator==(const MenuEntry&) const = default;
};

struct Menu {
  std::vector<MenuEntry> entries;

  bool operator==(const Menu&) const = default;
};

}  // namespace tarrymark
