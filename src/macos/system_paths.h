#pragma once

// Where the system keeps what the program looks up by path: on macOS the real places, elsewhere
// the simulated layer's stand-ins.

#include <string>
#include <string_view>

#if defined(__APPLE__)
namespace tarrymark {
// The program that opens a System Settings address.
inline std::string open_tool_program() {
  return "open";
}
inline std::string system_applications_folder() {
  return "/Applications";
}
}  // namespace tarrymark
#else
#include <cstdlib>
#include <filesystem>
namespace tarrymark {
// The simulated layer's stand-in for `open`, installed beside the program's executable.
inline std::string open_tool_program() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "tarrymark-open";
  return (self.parent_path() / "tarrymark-open").string();
}
// The simulated system's applications folder; its own variable lets a test give it another.
inline std::string system_applications_folder() {
  const char* folder = std::getenv("TARRYMARK_SIM_APPLICATIONS");
  return folder != nullptr && *folder != '\0' ? folder : "/Applications";
}
}  // namespace tarrymark
#endif

namespace tarrymark {
// A path as the pages and the guard write it, where it lies on this system: "/Applications" and
// everything below it moves into the system's applications folder; any other path stays.
inline std::string system_path(std::string_view path) {
  constexpr std::string_view applications = "/Applications";
  if (!path.starts_with(applications)) return std::string(path);
  const std::string_view rest = path.substr(applications.size());
  if (!rest.empty() && rest.front() != '/') return std::string(path);
  return system_applications_folder() + std::string(rest);
}
}  // namespace tarrymark
