#pragma once

#include <cstdint>

namespace dos {

// The program-wide error numbers. Drives report these in their typed results; only the DOS
// service front end turns them into the error number that the program reads.
enum class DosError : int16_t {
  kNone = 0,
  kInvalidHandle = 52,
  kFileNotFound = 53,  // also: no match for a search or a delete pattern
  kInvalidFunction = 54,
  kDiskFull = 61,  // a short write
  kShortRead = 62,
  kTooManyOpenFiles = 67,
  kInvalidDrive = 68,
  kCriticalError = 71,  // disk missing, unformatted, unreadable, write-protected, host EIO
  kAccessDenied = 75,
  kPathNotFound = 76,
};

constexpr int16_t error_number(DosError error) { return static_cast<int16_t>(error); }

}  // namespace dos
