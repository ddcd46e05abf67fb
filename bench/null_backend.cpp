/*
 * Implements the shell interface with methods that do nothing and keep no state: every
 * Result-returning request reports success except decode_png, which always fails, and build_menu
 * hands back a menu made from the entries it was given.
 */
#include "null_backend.h"

namespace tarrymark::bench {

bool NullBackend::has_window(std::string_view) {
  return true;
}
Result<void> NullBackend::show_window(std::string_view) {
  return {};
}
Result<void> NullBackend::hide_window(std::string_view) {
  return {};
}
Result<void> NullBackend::center_window(std::string_view) {
  return {};
}
Result<void> NullBackend::focus_window(std::string_view) {
  return {};
}
Result<void> NullBackend::set_ignore_mouse_events(std::string_view, bool) {
  return {};
}
Result<void> NullBackend::emit_to(std::string_view, std::string_view, std::string) {
  return {};
}
// Returns success without ever calling the work, so nothing queued through this shell runs.
Result<void> NullBackend::run_on_main_thread(std::function<void()>) {
  return {};
}
Result<Menu> NullBackend::build_menu(std::vector<MenuEntry> entries) {
  return Menu{std::move(entries)};
}
Result<void> NullBackend::create_tray(TrayIconSpec) {
  return {};
}
// Reports no tray under any id, while has_window reports every label as present.
bool NullBackend::has_tray(std::string_view) {
  return false;
}
Result<void> NullBackend::set_tray_menu(std::string_view, Menu) {
  return {};
}
Result<RgbaImage> NullBackend::decode_png(const std::vector<std::uint8_t>&) {
  return Error{"no images here"};
}
Result<void> NullBackend::set_activation_policy(ActivationPolicy) {
  return {};
}
void NullBackend::exit(int) {}

}  // namespace tarrymark::bench
