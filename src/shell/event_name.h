/*
 * Holds the fixed error text for bad event names and declares the check that returns it.
 */
#pragma once

#include "common/result.h"

#include <string_view>

namespace tarrymark {

inline constexpr std::string_view invalid_event_name_text =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// Alphanumeric characters, `-`, `/`, `:` and `_` only.
Result<void> check_event_name(std::string_view name);

}  // namespace tarrymark
