// Preloaded into the processes of a program test under AddressSanitizer, never part of the
// program. The tray library's fallback icon walks the icon theme's search path past its end,
// until it meets a word that is not null. Behind the system allocator's block such a word comes
// at once; behind the sanitizer's the memory can stay zero up to the end of a mapping, and the
// walk faults there. The padding ends the walk where the system allocator's block would.

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

using SearchPath = void (*)(void* theme, char*** path, int* count);

char walk_end[] = "";

}  // namespace

extern "C" void gtk_icon_theme_get_search_path(void* theme, char*** path, int* count) {
  static const auto real =
      reinterpret_cast<SearchPath>(dlsym(RTLD_NEXT, "gtk_icon_theme_get_search_path"));
  int length = 0;
  real(theme, path, &length);
  if (count != nullptr) *count = length;
  if (path == nullptr || *path == nullptr) return;
  // The entries, the null that ends them, then a word that ends the tray library's walk.
  auto* padded =
      static_cast<char**>(std::calloc(static_cast<std::size_t>(length) + 2, sizeof(char*)));
  if (padded == nullptr) return;
  std::memcpy(padded, *path, static_cast<std::size_t>(length) * sizeof(char*));
  padded[length + 1] = walk_end;
  std::free(*path);
  *path = padded;
}
