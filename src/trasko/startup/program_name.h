#pragma once

#include <string>
#include <string_view>

namespace trasko {

// The program's own name from the DOS path of its executable: upper case, the characters of the
// file name before its first ".", at most the last 8 of them; "" when the file name holds no "."
// (an empty path among them).
std::string program_name_from_path(std::string_view own_path);

}  // namespace trasko
