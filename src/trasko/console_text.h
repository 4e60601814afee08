#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trasko {

struct Program;

// What read_key gives for an extended key (arrow, function key): it matches no answer.
inline constexpr int kExtendedKey = 0x100;
inline constexpr int kEnter = 13;
inline constexpr int kEscape = 27;

// Writes text to standard output followed by CR LF.
void print(Program& program, std::string_view text);
// Writes text with the line left open.
void print_open(Program& program, std::string_view text);
// STR(n): the number in decimal, a blank (or the minus sign) before it and a blank after it.
std::string str(int64_t n);
// The bell (never written to standard output).
void beep(Program& program);
// Waits for a key and upper-cases it; an extended key gives kExtendedKey.
int read_key(Program& program);
// Ends the program with exit code 0 from wherever it is (DOS function 4Ch).
[[noreturn]] void end_program(Program& program);

}  // namespace trasko
