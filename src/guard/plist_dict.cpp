#include "guard/plist_dict.h"

#include "guard/path_names.h"
#include "guard/plist_bounds.h"

#include <cstdint>

namespace tarrymark {

PlistNode parse_plist(std::string_view bytes) {
  if (bytes.empty() || !within_plist_bounds(bytes)) return nullptr;
  // The form is chosen here, as the bounds were measured for it.
  const auto size = static_cast<std::uint32_t>(bytes.size());
  plist_t root = nullptr;
  if (is_binary_plist(bytes)) {
    plist_from_bin(bytes.data(), size, &root);
  } else {
    plist_from_xml(bytes.data(), size, &root);
  }
  return PlistNode(root);
}

std::optional<std::string> lookup_dict_string(plist_t dictionary, const std::string& key) {
  if (dictionary == nullptr || plist_get_node_type(dictionary) != PLIST_DICT) return std::nullopt;
  plist_t value = plist_dict_get_item(dictionary, key.c_str());
  if (value == nullptr || plist_get_node_type(value) != PLIST_STRING) return std::nullopt;
  std::uint64_t length = 0;
  const char* text = plist_get_string_ptr(value, &length);
  if (text == nullptr) return std::string();
  // The names end up in JSON for the pages, which must be valid UTF-8.
  return lossy_utf8(std::string_view(text, static_cast<std::size_t>(length)));
}

}  // namespace tarrymark
