#include "trasko/startup/program_name.h"

#include <cstddef>

#include "dos/ascii.h"

namespace trasko {

std::string program_name_from_path(std::string_view own_path) {
  constexpr size_t kMaxName = 8;
  const size_t last_backslash = own_path.rfind('\\');
  const size_t file_start = last_backslash == std::string_view::npos ? 0 : last_backslash + 1;
  const size_t dot = own_path.find('.', file_start);
  if (dot == std::string_view::npos) return "";

  // Read back from the dot: the file name has no backslash, so only the count and the start of the
  // file name stop it.
  const size_t length = dot - file_start < kMaxName ? dot - file_start : kMaxName;
  return dos::ascii_upper_text(own_path.substr(dot - length, length));
}

}  // namespace trasko
