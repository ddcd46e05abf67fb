#pragma once

// The application handle as the program holds it: a copyable value over one backend (GTK in the
// program, a recording backend in the tests). Every operation may be called from any thread;
// window, menu and tray operations called off the main thread are queued to it and not waited for.

#include "common/result.h"
#include "shell/managed_state.h"
#include "shell/menu.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarrymark {

class ShellHandle;

enum class ActivationPolicy { regular, accessory, prohibited };

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // 4 bytes a pixel, red, green, blue, alpha; rows top down
};

using MenuEventHandler = std::function<void(const ShellHandle& app, const std::string& id)>;

struct TrayIconSpec {
  std::string id;
  RgbaImage image;
  bool image_is_template = false;
  Menu menu;
  MenuEventHandler on_menu_event;
};

class ShellBackend {
 public:
  virtual ~ShellBackend() = default;

  virtual bool has_window(std::string_view label) = 0;
  virtual Result<void> show_window(std::string_view label) = 0;
  virtual Result<void> hide_window(std::string_view label) = 0;
  virtual Result<void> center_window(std::string_view label) = 0;
  virtual Result<void> focus_window(std::string_view label) = 0;
  virtual Result<void> set_ignore_mouse_events(std::string_view label, bool ignore) = 0;

  // The name has been checked; the payload is JSON text.
  virtual Result<void> emit_to(std::string_view label, std::string_view event,
                               std::string payload_json) = 0;

  virtual Result<void> run_on_main_thread(std::function<void()> work) = 0;

  virtual Result<Menu> build_menu(std::vector<MenuEntry> entries) = 0;
  virtual Result<void> create_tray(TrayIconSpec spec) = 0;
  virtual bool has_tray(std::string_view id) = 0;
  virtual Result<void> set_tray_menu(std::string_view id, Menu menu) = 0;

  virtual Result<RgbaImage> decode_png(const std::vector<std::uint8_t>& bytes) = 0;

  virtual Result<void> set_activation_policy(ActivationPolicy policy) = 0;
  virtual void exit(int code) = 0;

  // Starts a program found through the executable search path with one argument and the
  // parent's standard streams, without waiting for it.
  virtual Result<void> spawn_detached(const std::string& program, const std::string& argument) {
    (void)program;
    (void)argument;
    return Error{"this shell cannot start programs"};
  }

  ManagedState& state() { return state_; }

 private:
  ManagedState state_;
};

// A window found by label; it stays valid as long as the window does.
class WindowRef {
 public:
  WindowRef(std::shared_ptr<ShellBackend> backend, std::string label)
      : backend_(std::move(backend)), label_(std::move(label)) {}

  const std::string& label() const { return label_; }
  Result<void> show() const { return backend_->show_window(label_); }
  Result<void> hide() const { return backend_->hide_window(label_); }
  Result<void> center() const { return backend_->center_window(label_); }
  Result<void> set_focus() const { return backend_->focus_window(label_); }
  Result<void> set_ignore_mouse_events(bool ignore) const {
    return backend_->set_ignore_mouse_events(label_, ignore);
  }

 private:
  std::shared_ptr<ShellBackend> backend_;
  std::string label_;
};

class ShellHandle {
 public:
  explicit ShellHandle(std::shared_ptr<ShellBackend> backend) : backend_(std::move(backend)) {}

  std::optional<WindowRef> window(std::string_view label) const;

  // Checks the event name, then delivers the payload (JSON text) to every web view of the label.
  Result<void> emit_to(std::string_view label, std::string_view event,
                       std::string payload_json = "null") const;

  Result<void> run_on_main_thread(std::function<void()> work) const {
    return backend_->run_on_main_thread(std::move(work));
  }

  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return backend_->state().manage(std::move(value));
  }
  template <class T>
  std::shared_ptr<T> state() const {
    return backend_->state().get<T>();
  }

  Result<Menu> build_menu(std::vector<MenuEntry> entries) const {
    return backend_->build_menu(std::move(entries));
  }
  Result<void> create_tray(TrayIconSpec spec) const {
    return backend_->create_tray(std::move(spec));
  }
  bool has_tray(std::string_view id) const { return backend_->has_tray(id); }
  Result<void> set_tray_menu(std::string_view id, Menu menu) const {
    return backend_->set_tray_menu(id, std::move(menu));
  }
  Result<RgbaImage> decode_png(const std::vector<std::uint8_t>& bytes) const {
    return backend_->decode_png(bytes);
  }

  Result<void> set_activation_policy(ActivationPolicy policy) const {
    return backend_->set_activation_policy(policy);
  }
  void exit(int code) const { backend_->exit(code); }
  Result<void> spawn_detached(const std::string& program, const std::string& argument) const {
    return backend_->spawn_detached(program, argument);
  }

  ShellBackend& backend() const { return *backend_; }

 private:
  std::shared_ptr<ShellBackend> backend_;
};

}  // namespace tarrymark
