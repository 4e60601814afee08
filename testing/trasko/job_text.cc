/*
 * Builds the expected screen text in pieces that tests join and compare exactly, odd spacing and
 * spelling included. The pieces bring their own CR LF, except copying_line, which leaves it to
 * copying.
 */
#include "testing/trasko/job_text.h"

namespace trasko::job_text {

std::string banner(const std::string& name) { return "VANTO " + name + " VER 1.7a\r\n"; }

std::string usage_line(const std::string& name) {
  return "Usage:" + name + " [path and name(s)]  [path {and name}]\r\n";
}

std::string text_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string totals(int reviewed, int copied) {
  // The blank after each number is part of the expected text.
  return "\r\nFiles Reviewed  " + std::to_string(reviewed) + " \r\nFiles Copied  " +
         std::to_string(copied) + " \r\n";
}

std::string dir_lines(const std::string& drive, bool only_with_files) {
  return "\r\nCreating Directory(s) on Target Drive " + drive + "\r\n" +
         (only_with_files ? "Only Directorys With Files that match Filespec will Be Made.\r\n"
                          : "") +
         "\r\n";
}

std::string copying_line(const std::string& from, const std::string& to, size_t size) {
  // The blanks here add to those below: size 5 from A to B gives "Copying A  5  to B  5 ", with
  // one blank at the end.
  const std::string n = " " + std::to_string(size) + " ";
  return "Copying " + from + " " + n + " to " + to + " " + n;
}

std::string copying(const std::string& from, const std::string& to, size_t size) {
  return copying_line(from, to, size) + "\r\n";
}

}  // namespace trasko::job_text
