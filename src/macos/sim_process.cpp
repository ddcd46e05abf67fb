#include "macos/macos.h"

#include <string>
#include <unistd.h>

int proc_pidpath(int pid, void* buffer, std::uint32_t buffer_size) {
  if (pid <= 0 || buffer == nullptr || buffer_size == 0) return 0;
  // The kernel's own link; a replaced or removed executable keeps the " (deleted)" it appends.
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t length = ::readlink(link.c_str(), static_cast<char*>(buffer), buffer_size);
  return length < 0 ? -1 : static_cast<int>(length);
}
