#pragma once

#include <cstdint>
#include <string_view>

namespace trasko {

struct Program;

// SETATTR: gives the file named by path these attributes (read-only, hidden, system, archive).
// True when DOS reports success; a failure also leaves its number in the error number.
bool set_attr(Program& program, std::string_view path, uint8_t attribute);

}  // namespace trasko
