#pragma once

// Property-list helpers over libplist. No state; any thread.

#include <memory>
#include <optional>
#include <plist/plist.h>
#include <string>
#include <string_view>

namespace tarrymark {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

// Binary or XML, told apart by the content; null when the bytes are neither, or exceed the
// bounds of plist_bounds.h.
PlistNode parse_plist(std::string_view bytes);

// A copy of the string under exactly this key; nothing for another type or a missing key.
std::optional<std::string> lookup_dict_string(plist_t dictionary, const std::string& key);

}  // namespace tarrymark
