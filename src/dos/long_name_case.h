#pragma once

#include <string_view>

namespace dos {

// True when two long names (UTF-8) are equal ignoring case: ASCII letters, the letters of
// Latin-1, Latin Extended-A, Greek and Cyrillic compared by their upper case, every other
// character as it is. Bytes that are not UTF-8 are compared one by one, ASCII letters ignoring
// case. A name typed on the command line is upper-cased before DOS sees it, so this is how such a
// name finds "Documents" or "Café".
bool long_names_equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace dos
