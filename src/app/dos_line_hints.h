#pragma once

#include <string>
#include <vector>

#include "app/host_options.h"

namespace app {

// Lines for standard error (without line ends) on what the DOS command line says that DOS itself
// would only answer with a terse error or a surprise: each drive letter of the two operands that
// is not mounted, and a /F size text that reads as another size than it looks (/F1.44M is the
// size at index 1, 360K). The DOS program's own output does not change.
std::vector<std::string> dos_line_hints(const HostOptions& options);

}  // namespace app
