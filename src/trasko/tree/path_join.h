#pragma once

#include <string>
#include <string_view>

namespace trasko {

// Joins two parts of a DOS path with one backslash between them: a head ending in "\" (a drive
// root such as C:\) or a tail beginning with one gives no second backslash. An empty head gives
// the tail unchanged.
std::string join_path(std::string_view head, std::string_view tail);

}  // namespace trasko
