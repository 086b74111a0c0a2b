// A process-wide value behind its own mutex, held only to copy, take, store or change the
// value: never across a call into anything else.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace vekora {

template <class T>
class Slot {
 public:
  std::optional<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  bool has_value() const {
    std::lock_guard lock(mutex_);
    return value_.has_value();
  }
  // The stored value, leaving the slot empty.
  std::optional<T> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(value_, std::nullopt);
  }
  void replace(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  // Stores value only when the slot is empty; false (and value untouched) when it is taken.
  bool put_if_empty(T& value) {
    std::lock_guard lock(mutex_);
    if (value_) return false;
    value_ = std::move(value);
    return true;
  }
  // Changes the stored value in place when there is one; f must not call out.
  template <class F>
  bool modify(F&& f) {
    std::lock_guard lock(mutex_);
    if (!value_) return false;
    std::forward<F>(f)(*value_);
    return true;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    value_.reset();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

}  // namespace vekora
