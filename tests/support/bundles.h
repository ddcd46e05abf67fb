#pragma once

// Fake application bundles on disk: Name.app/Contents/Info.plist in XML form.

#include "support/temp_home.h"

#include <optional>
#include <string>

namespace tarrymark::testing {

inline std::string xml_plist(const std::string& bundle_id, const std::optional<std::string>& name) {
  std::string plist =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
      "  <key>CFBundleIdentifier</key><string>" +
      bundle_id + "</string>\n";
  if (name) plist += "  <key>CFBundleName</key><string>" + *name + "</string>\n";
  return plist + "</dict>\n</plist>\n";
}

// Makes folder/Name.app with the given identifier and bundle name; returns the bundle's path.
inline std::string make_bundle(const std::string& folder, const std::string& file_name,
                               const std::string& bundle_id,
                               const std::optional<std::string>& name = std::nullopt) {
  const std::string bundle = folder + "/" + file_name + ".app";
  write_file(bundle + "/Contents/Info.plist", xml_plist(bundle_id, name));
  return bundle;
}

}  // namespace tarrymark::testing
