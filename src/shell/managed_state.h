#pragma once

// Values managed by the shell, one per type. Thread-safe: any thread may look a value up.

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace tarrymark {

class ManagedState {
 public:
  // Keeps the first value offered for a type; a later one is dropped. Returns whether it was kept.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    const auto found = values_.find(std::type_index(typeid(T)));
    if (found == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace tarrymark
