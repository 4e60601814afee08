#pragma once

#include "base/result.h"
#include "dos/dos_error.h"

namespace dos {

// The outcome of a drive operation (base/result.h), whose failure is a DOS error unless E says
// otherwise.
template <typename T, typename E = DosError>
using Result = base::Result<T, E>;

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
