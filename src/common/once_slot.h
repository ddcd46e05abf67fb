#pragma once

// Slots that can be filled once and never change afterwards. Readers use an acquire load and
// take no lock, so the event-tap callback can read one on every keystroke.

#include <atomic>
#include <memory>
#include <type_traits>

namespace tarrymark {

namespace detail {

template <class T>
class OnceSlotBase {
 public:
  constexpr OnceSlotBase() = default;
  OnceSlotBase(const OnceSlotBase&) = delete;
  OnceSlotBase& operator=(const OnceSlotBase&) = delete;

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

 protected:
  std::atomic<T*> value_{nullptr};
};

}  // namespace detail

// Destroys its value with itself.
template <class T>
class OnceSlot : public detail::OnceSlotBase<T> {
 public:
  ~OnceSlot() { delete this->value_.load(std::memory_order_acquire); }
};

// For process-wide state: constant-initialised and never destroyed, so that detached threads
// still running while the process exits (std::exit runs static destructors) find the value whole.
template <class T>
class ProcessSlot : public detail::OnceSlotBase<T> {};

}  // namespace tarrymark
