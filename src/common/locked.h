#pragma once

// A value behind its own mutex. A holder that unwinds with an exception leaves the lock poisoned:
// the next thread to take it gets a PoisonedLock error, which is fatal to that thread.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace tarrymark {

struct PoisonedLock : std::runtime_error {
  PoisonedLock() : std::runtime_error("a lock was poisoned by a failure of its holder") {}
};

template <class T>
class Locked {
 public:
  class Guard {
   public:
    explicit Guard(Locked& owner)
        : owner_(owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {
      if (owner_.poisoned_) throw PoisonedLock();
    }
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_) owner_.poisoned_ = true;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    // Releases the lock while it waits on `changed` for `done` or the deadline, and holds it
    // again on return; true when `done` holds. A holder that failed meanwhile poisons it as ever.
    template <class Clock, class Duration, class Done>
    bool wait_until(std::condition_variable& changed,
                    const std::chrono::time_point<Clock, Duration>& deadline, Done done) {
      const bool reached = changed.wait_until(lock_, deadline, done);
      if (owner_.poisoned_) throw PoisonedLock();
      return reached;
    }

    T& operator*() { return owner_.value_; }
    T* operator->() { return &owner_.value_; }

   private:
    Locked& owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}

  Guard lock() { return Guard(*this); }

 private:
  std::mutex mutex_;
  T value_{};
  bool poisoned_ = false;  // guarded by mutex_
};

}  // namespace tarrymark
