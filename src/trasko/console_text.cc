/*
 * Gives the program its text output, key input, bell and exit by way of the DOS front end and the
 * console.
 */
#include "trasko/console_text.h"

#include "dos/ascii.h"
#include "trasko/program.h"

namespace trasko {

void print(Program& program, std::string_view text) {
  std::string line(text);
  line += "\r\n";
  program.dos().write_output(line);
}

void print_open(Program& program, std::string_view text) { program.dos().write_output(text); }

// A number that is not negative gets a space in place of the sign: 5 gives " 5 " and -5 gives "-5
// ".
std::string str(int64_t n) {
  std::string text = n < 0 ? "" : " ";
  text += std::to_string(n);
  text += ' ';
  return text;
}

void beep(Program& program) { program.console().bell(); }

int read_key(Program& program) {
  const uint8_t key = program.dos().wait_key();
  if (key == 0) {
    program.dos().wait_key();  // the scan code of an extended key
    return kExtendedKey;
  }
  return static_cast<uint8_t>(dos::ascii_upper(static_cast<char>(key)));
}

void end_program(Program& program) { program.dos().exit_program(0); }

}  // namespace trasko
