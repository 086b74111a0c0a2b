// A value or an error, for operations whose failure is expected and reported.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/error.hpp"

namespace vekora {

// Marks a value as an error, so a Result built from it takes the error alternative even when both
// T and E could be built from that value.
template <class E>
struct Unexpected {
  E error;
};

// Decays the argument, so fail(builder.error()) holds its own std::string copy rather than a
// reference.
template <class E>
Unexpected<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

namespace detail {
// Detects Unexpected, so Result's value constructor steps aside for it.
template <class T>
struct is_unexpected : std::false_type {};
template <class E>
struct is_unexpected<Unexpected<E>> : std::true_type {};
}  // namespace detail

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  // Implicit from anything T can be built from, except an Unexpected, which must reach the error
  // constructor, or a Result of this same type, which must use copy or move.
  template <class U = T,
            class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                     !detail::is_unexpected<std::decay_t<U>>::value &&
                                     !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT: implicit by design
  template <class G, class = std::enable_if_t<std::is_constructible_v<E, G&&>>>
  Result(Unexpected<G> e) : v_(std::in_place_index<1>, std::move(e.error)) {}  // NOLINT

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // Reading the wrong alternative asserts in debug builds; without asserts std::get throws
  // std::bad_variant_access.
  T& value() & { assert(has_value()); return std::get<0>(v_); }
  const T& value() const& { assert(has_value()); return std::get<0>(v_); }
  // The rvalue overloads move the value out, so std::move(result).value() hands over ownership, as
  // start_capture does with its stream.
  T&& value() && { assert(has_value()); return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  E& error() & { assert(!has_value()); return std::get<1>(v_); }
  const E& error() const& { assert(!has_value()); return std::get<1>(v_); }
  E&& error() && { assert(!has_value()); return std::get<1>(std::move(v_)); }

 private:
  // Index 0 holds the value and index 1 the error; has_value reads only the index.
  std::variant<T, E> v_;
};

// With void there is no value to hold, so a flag marks success and E must be default-constructible
// for the unused slot.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  // Default construction means success.
  Result() = default;
  template <class G, class = std::enable_if_t<std::is_constructible_v<E, G&&>>>
  Result(Unexpected<G> e) : e_(std::move(e.error)), ok_(false) {}  // NOLINT

  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }

  const E& error() const& { assert(!ok_); return e_; }
  E&& error() && { assert(!ok_); return std::move(e_); }

 private:
  E e_{};
  bool ok_ = true;
};

// Success of an operation that gives nothing back.
using Status = Result<void>;

}  // namespace vekora
