#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "trasko/records.h"

namespace trasko {

// What the command line gives the run: the switches and the two operands.
struct CommandLine {
  OptionFlags options;
  std::string operand_text;  // every character that belongs to no switch, blanks included
  std::string source_spec;   // the first operand word, "" when there is none
  std::string dest_spec;     // the second operand word, "" when there is none
};

// The longest command tail DOS keeps (the length byte at 80h of the program segment prefix).
inline constexpr size_t kMaxCommandTail = 127;

// The command text: the tail (cut to kMaxCommandTail) without its leading blanks and tabs, with a
// to z upper-cased; no other byte changes and trailing blanks stay.
std::string command_text(std::string_view command_tail);

// Reads a DOS command tail. When its command text holds "/AUTHOR" anywhere, only `about` is set
// and nothing else of the line is looked at. Otherwise the switches set their flags, the other
// characters form the operand text, and its first two words are the operands. Never fails: a
// letter that names no switch is dropped together with its "/".
CommandLine scan_command_line(std::string_view command_tail);

// The decimal value of a /F size text, read as far as it forms a number with an optional leading
// minus sign ("" and "-" read as 0), in single precision.
float read_size_value(std::string_view size_text);

// The words of the operand text: each begins at a character that is neither a blank nor a tab and
// ends before the next blank (a tab inside a word belongs to it).
std::vector<std::string> operand_words(std::string_view operand_text);

// The source operand as the copy job takes it: without leading and then trailing blanks and NULs.
std::string trimmed_source_spec(std::string_view source_spec);

// The number of operand words in a command tail, for the refusal of a command line in which the
// shell expanded a wildcard; 0 when the tail asks for the about screen, which looks at no operand.
int operand_word_count(std::string_view command_tail);

}  // namespace trasko
