#pragma once

#include <cassert>
#include <utility>
#include <variant>

#include "dos/dos_error.h"

namespace dos {

// The outcome of a drive operation: a value, or the DOS error that stopped it. Costs no more than
// the value on success; never throws.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(DosError error) : state_(error) {       // NOLINT(google-explicit-constructor)
    assert(error != DosError::kNone);
  }

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }
  DosError error() const { return ok() ? DosError::kNone : std::get<DosError>(state_); }

  T& value() & { return std::get<T>(state_); }
  const T& value() const& { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, DosError> state_;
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
