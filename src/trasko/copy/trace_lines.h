#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "trasko/records.h"

namespace trasko {

// The lines of the trace (/T), without their line ends. Size words are shown as signed 16-bit
// numbers, as the values were compared.

// The first line of the stamp dump: "Header " and the source=destination pairs of the year,
// month, day, hour, minute, second and the low word of the size.
std::string stamp_dump_header(const FileStamp& source, const FileStamp& dest);

// The second line: seven blanks, the pairs of the high word of the size and of the attribute,
// then "Name " and the source path.
std::string stamp_dump_name(const FileStamp& source, const FileStamp& dest,
                            std::string_view from_path);

// The line after a copy: "Result code " and the high and low words of the source's size and of
// the size read back.
std::string result_code_line(uint32_t source_size, uint32_t copy_size);

}  // namespace trasko
