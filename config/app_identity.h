#pragma once

#include <string_view>

namespace tarrymark {

inline constexpr std::string_view product_name = "Tarrymark";
inline constexpr std::string_view version_text = "0.1.0";
// Names the settings folder, is exempt from the guard and identifies the application to the
// shell. Define it nowhere else.
inline constexpr std::string_view app_identifier = "com.tarrymark.app";

}  // namespace tarrymark
