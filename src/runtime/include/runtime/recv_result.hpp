// The outcome of polling a channel without waiting.
#pragma once

#include <cassert>
#include <optional>
#include <utility>

namespace vekora::rt {

// Holds one of three states: a value, empty (nothing now, senders remain) or closed (no value, no
// sender left); has_item and is_closed never both hold.
template <class T>
class RecvResult {
 public:
  static RecvResult item(T value) { return RecvResult(std::move(value), false); }
  static RecvResult empty() { return RecvResult(std::nullopt, false); }
  static RecvResult closed() { return RecvResult(std::nullopt, true); }

  bool has_item() const { return value_.has_value(); }
  bool is_empty() const { return !value_ && !closed_; }
  bool is_closed() const { return closed_; }
  // Usable only on an rvalue, and only when has_item is true.
  T take() && { assert(value_); return std::move(*value_); }

 private:
  RecvResult(std::optional<T> v, bool closed) : value_(std::move(v)), closed_(closed) {}
  std::optional<T> value_;
  bool closed_;
};

}  // namespace vekora::rt
