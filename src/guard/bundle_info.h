#pragma once

// Reading an application bundle's identity from its Contents/Info.plist. No state; any thread
// (the tap thread inside the event-tap callback, the main thread in setup and the commands).

#include "settings/settings.h"

#include <optional>
#include <string>

namespace tarrymark {

// The bundle's CFBundleIdentifier and display name; nothing when the property list is missing
// or unreadable, its root is not a dictionary, or it has no string identifier.
std::optional<ExcludedApp> read_bundle_info(const std::string& path);

}  // namespace tarrymark
