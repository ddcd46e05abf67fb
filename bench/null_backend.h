#pragma once

// A shell that accepts every request and does nothing, so that a measurement of the guard does
// not include a test recorder's bookkeeping. Thread-safe: it keeps no state.

#include "shell/shell_handle.h"

namespace tarrymark::bench {

class NullBackend : public ShellBackend {
 public:
  bool has_window(std::string_view label) override;
  Result<void> show_window(std::string_view label) override;
  Result<void> hide_window(std::string_view label) override;
  Result<void> center_window(std::string_view label) override;
  Result<void> focus_window(std::string_view label) override;
  Result<void> set_ignore_mouse_events(std::string_view label, bool ignore) override;
  Result<void> emit_to(std::string_view label, std::string_view event,
                       std::string payload_json) override;
  Result<void> run_on_main_thread(std::function<void()> work) override;
  Result<Menu> build_menu(std::vector<MenuEntry> entries) override;
  Result<void> create_tray(TrayIconSpec spec) override;
  bool has_tray(std::string_view id) override;
  Result<void> set_tray_menu(std::string_view id, Menu menu) override;
  Result<RgbaImage> decode_png(const std::vector<std::uint8_t>& bytes) override;
  Result<void> set_activation_policy(ActivationPolicy policy) override;
  void exit(int code) override;
};

}  // namespace tarrymark::bench
