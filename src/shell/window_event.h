#pragma once

#include "shell/shell_handle.h"

#include <functional>
#include <string>

namespace tarrymark {

enum class WindowEventKind { close_requested, moved, resized, focused, other };

// One event of one window, delivered to the window-event handlers on the main thread.
class WindowEvent {
 public:
  WindowEvent(WindowEventKind kind, std::function<void()> prevent_close = {})
      : kind_(kind), prevent_close_(std::move(prevent_close)) {}

  WindowEventKind kind() const { return kind_; }
  // Refuses a close request; does nothing for other events.
  void prevent_close() const {
    if (kind_ == WindowEventKind::close_requested && prevent_close_) prevent_close_();
  }

 private:
  WindowEventKind kind_;
  std::function<void()> prevent_close_;
};

using WindowEventHandler = std::function<void(const WindowRef& window, const WindowEvent& event)>;

}  // namespace tarrymark
