#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "dos/dos_error.h"

namespace dos {

// The outcome of an operation: a value, or what stopped it. E is the DOS error of a drive
// operation (the default), or a Refusal (refusal.h) of a factory that opens disks and devices.
// Costs no more than the value on success; never throws.
template <typename T, typename E = DosError>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(E error) : state_(std::move(error)) {   // NOLINT(google-explicit-constructor)
    if constexpr (std::is_same_v<E, DosError>) assert(std::get<E>(state_) != DosError::kNone);
  }

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }
  // What stopped it; E{} (DosError::kNone) on success.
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

// The outcome of a drive operation that has no value.
class [[nodiscard]] Status {
 public:
  Status() = default;
  Status(DosError error) : error_(error) {}  // NOLINT(google-explicit-constructor)
  static Status Ok() { return Status(); }

  bool ok() const { return error_ == DosError::kNone; }
  explicit operator bool() const { return ok(); }
  DosError error() const { return error_; }

 private:
  DosError error_ = DosError::kNone;
};

}  // namespace dos
