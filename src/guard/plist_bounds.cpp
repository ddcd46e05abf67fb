#include "guard/plist_bounds.h"

#include "guard/plist_scans.h"

namespace tarrymark {

bool is_binary_plist(std::string_view bytes) {
  return bytes.starts_with(binary_plist_header);
}

PlistMeasure measure_plist(std::string_view bytes) {
  if (bytes.size() > max_plist_bytes) return PlistMeasure{PlistRefusal::file_bytes};
  if (is_binary_plist(bytes)) return measure_binary_plist(bytes);
  return measure_xml_plist(bytes);
}

}  // namespace tarrymark
