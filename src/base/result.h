#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace base {

// The outcome of an operation: a value, or what stopped it (E: a DOS error of a drive operation,
// or a Refusal of a factory that opens disks and devices). Costs no more than the value on
// success; never throws.
template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(E error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }
  // What stopped it; E{} on success.
  E error() const { return ok() ? E{} : std::get<E>(state_); }

  T& value() & { return std::get<T>(state_); }
  const T& value() const& { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, E> state_;
};

}  // namespace base
