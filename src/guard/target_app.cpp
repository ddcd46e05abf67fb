/*
 * Works out which application a process belongs to from its executable path, preferring the
 * innermost .app bundle's info, and tests bundle identifiers against a fixed exempt list and the
 * user's exclusions.
 */
#include "guard/target_app.h"

#include "config/app_identity.h"
#include "guard/bundle_info.h"
#include "guard/path_names.h"
#include "macos/macos.h"

#include <algorithm>
#include <array>

namespace tarrymark {

namespace {

constexpr std::size_t pid_path_buffer_size = 4096;

ExcludedApp unnamed(std::string_view name) {
  return ExcludedApp{std::string(), std::string(name)};
}

}  // namespace

ExcludedApp identify_app(std::int32_t pid) {
  std::array<char, pid_path_buffer_size> buffer{};
  const int length = proc_pidpath(pid, buffer.data(), pid_path_buffer_size);
  // A length of zero or less means no path was read, so only the fallback name is left.
  if (length <= 0) return unnamed(unknown_app_name);
  const std::string path = lossy_utf8(std::string_view(
      buffer.data(), std::min(static_cast<std::size_t>(length), pid_path_buffer_size)));

  // The nearest enclosing bundle decides; one further up is never consulted.
  const PathParts parts = split_path(path);
  // Walks from the last path component toward the root, so for /A.app/Contents/B.app/x the inner
  // B.app is tried first; a bundle whose info cannot be read still ends the walk, named by its
  // stem.
  for (std::size_t count = parts.names.size(); count > 0; --count) {
    const std::string_view name = parts.names[count - 1];
    if (!is_plain_name(name) || extension_of(name) != "app") continue;
    if (auto info = read_bundle_info(join_parts(parts, count))) return std::move(*info);
    return unnamed(file_stem(name));
  }
  // Outside any bundle, the executable's own file name serves, unless the path is empty or its
  // last part is not a plain name.
  if (parts.names.empty() || !is_plain_name(parts.names.back())) {
    return unnamed(unknown_app_name);
  }
  return unnamed(parts.names.back());
}

bool is_exempt_app(std::string_view bundle_id) {
  static constexpr std::array<std::string_view, 4> exempt = {
      "com.apple.dock", "com.apple.finder", "com.apple.loginwindow", app_identifier};
  return std::find(exempt.begin(), exempt.end(), bundle_id) != exempt.end();
}

bool is_excluded(const std::vector<std::string>& excluded_ids, std::string_view bundle_id) {
  return std::find(excluded_ids.begin(), excluded_ids.end(), bundle_id) != excluded_ids.end();
}

}  // namespace tarrymark
