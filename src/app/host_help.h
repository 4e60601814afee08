#pragma once

#include <string>

namespace app {

// The text of `trasko --help`: the short form of the manual page.
std::string host_help_text();

}  // namespace app
