#pragma once

#include <cstdint>
#include <string_view>

namespace trasko {

struct Program;

// FORMAT: formats the floppy named by drive_text's first character when format_size asks for it.
// Leaves format_result as it was, or sets it to the negated format status when that is above 0.
void format_command(Program& program, float format_size, int16_t& format_result,
                    std::string_view drive_text);

}  // namespace trasko
