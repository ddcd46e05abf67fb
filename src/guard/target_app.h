#pragma once

// Which application a keystroke is aimed at, and whether its Cmd+Q is let through. No state;
// any thread. The event-tap callback calls identify_app while it holds Ctx.charge.

#include "settings/settings.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarrymark {

// The fallback name when nothing better is known.
inline constexpr std::string_view unknown_app_name = "this app";

// The bundle identifier and display name of the process's application. Never fails: without a
// readable bundle the identifier is empty and the name is the bundle's stem, the executable's
// file name or "this app".
ExcludedApp identify_app(std::int32_t pid);

// The Dock, the Finder, the login window and this program itself.
bool is_exempt_app(std::string_view bundle_id);
bool is_excluded(const std::vector<std::string>& excluded_ids, std::string_view bundle_id);

}  // namespace tarrymark
