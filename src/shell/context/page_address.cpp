/*
 * Maps page names and request paths to the program's own addresses, page-table keys and content
 * types.
 */
#include "shell/context/page_address.h"

#include <array>
#include <utility>

namespace tarrymark {

std::string page_url(std::string_view page) {
  std::string url = std::string(page_scheme) + "://" + std::string(page_host);
  // Adds the slash only when missing, so "index.html" and "/index.html" give the same address.
  if (!page.starts_with('/')) url += '/';
  return url + std::string(page);
}

std::string page_key_for_path(std::string_view path) {
  if (path.empty() || path == "/") return "/index.html";
  return std::string(path);
}

std::string_view content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> types = {{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".woff2", "font/woff2"},
  }};
  // The first matching ending wins, and endings are compared case-sensitively, so "/a.HTML" gets
  // application/octet-stream.
  for (const auto& [ending, type] : types) {
    if (key.ends_with(ending)) return type;
  }
  return "application/octet-stream";
}

bool is_own_page_address(std::string_view address) {
  const std::string prefix = std::string(page_scheme) + "://" + std::string(page_host) + "/";
  return address.starts_with(prefix);
}

}  // namespace tarrymark
