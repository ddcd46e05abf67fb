#pragma once

// A slot that can be filled once and never changes afterwards. Readers use an acquire load and
// take no lock, so the event-tap callback can read it on every keystroke.

#include <atomic>
#include <memory>

namespace tarrymark {

template <class T>
class OnceSlot {
 public:
  OnceSlot() = default;
  OnceSlot(const OnceSlot&) = delete;
  OnceSlot& operator=(const OnceSlot&) = delete;
  ~OnceSlot() { delete value_.load(std::memory_order_acquire); }

  // Keeps the first value; a later one is dropped. Returns whether the offered value was kept.
  bool set(T value) {
    auto fresh = std::make_unique<T>(std::move(value));
    T* expected = nullptr;
    if (!value_.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) {
      return false;
    }
    fresh.release();
    return true;
  }

  // Null while empty.
  const T* get() const { return value_.load(std::memory_order_acquire); }

 private:
  std::atomic<T*> value_{nullptr};
};

}  // namespace tarrymark
