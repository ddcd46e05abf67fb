#pragma once

// The two scans behind measure_plist, one for each form that the library reads. No state; any
// thread.

#include "guard/plist_bounds.h"

#include <string_view>

namespace tarrymark {

inline constexpr std::string_view binary_plist_header = "bplist00";

PlistMeasure measure_binary_plist(std::string_view bytes);
PlistMeasure measure_xml_plist(std::string_view text);

}  // namespace tarrymark
