#pragma once

#include <cstdint>
#include <string_view>

namespace trasko {

struct Program;

// The version that the banner shows.
inline constexpr std::string_view kProgramVersion = "1.7a";

// SHOWHELP: prints the banner and returns when both specifications are set and the destination
// holds no wildcard; otherwise prints the usage, about or destination-error screen and ends the
// program.
void show_help(Program& program, std::string_view source, std::string_view destination,
               int16_t about, std::string_view name);

}  // namespace trasko
