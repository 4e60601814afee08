#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/host_options.h"

namespace app {

// Lines for standard error (without line ends) on what the DOS command line says that DOS itself
// would only answer with a terse error or a surprise: a source drive letter that is not mounted
// (the program then says it cannot find it), and a /F size text that reads as another size than it
// looks (/F1.44M is the size at index 1, 360K). The DOS program's own output does not change.
std::vector<std::string> dos_line_hints(const HostOptions& options);

// The line for standard error (without a line end) when the DOS command line cannot work and is
// refused before the program starts (exit 2): more than two operand words (a wildcard the shell
// expanded), a destination letter that is not mounted, a source floppy image that does not exist.
// Nothing when it can run.
std::optional<std::string> dos_line_refusal(const HostOptions& options);

// The hint for standard error after a job whose source operand holds no backslash and found
// nothing: the shell may have taken the backslashes. Nothing otherwise.
std::optional<std::string> source_hint(const HostOptions& options, int64_t files_reviewed);

// How to quote a DOS command line, for the lines above.
inline constexpr const char* kQuotingExample = "trasko -- 'C:\\DATA\\*.*' A: /U";

}  // namespace app
