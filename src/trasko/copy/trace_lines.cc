/*
 * Builds the text of the trace lines from file stamps and sizes. The blanks come from str, which
 * puts them around each number, so a pair is joined by a bare equals sign.
 */
#include "trasko/copy/trace_lines.h"

#include "trasko/console_text.h"

namespace trasko {
namespace {

// Keeps the low 16 bits as a signed number: 70000 is 11170h, which gives 1170h or 4464, while
// 40000 gives -25536.
int16_t low_word(uint32_t value) { return static_cast<int16_t>(value & 0xFFFF); }
int16_t high_word(uint32_t value) { return static_cast<int16_t>(value >> 16); }

void add_pair(std::string& line, int64_t source, int64_t dest) {
  line += str(source);
  line += '=';
  line += str(dest);
}

}  // namespace

std::string stamp_dump_header(const FileStamp& source, const FileStamp& dest) {
  std::string line = "Header ";
  add_pair(line, source.year, dest.year);
  add_pair(line, source.month, dest.month);
  add_pair(line, source.day, dest.day);
  add_pair(line, source.hour, dest.hour);
  add_pair(line, source.minute, dest.minute);
  add_pair(line, source.second, dest.second);
  add_pair(line, low_word(source.size), low_word(dest.size));
  return line;
}

std::string stamp_dump_name(const FileStamp& source, const FileStamp& dest,
                            std::string_view from_path) {
  std::string line = "       ";
  add_pair(line, high_word(source.size), high_word(dest.size));
  add_pair(line, source.attribute, dest.attribute);
  line += "Name ";
  line += from_path;
  return line;
}

std::string result_code_line(uint32_t source_size, uint32_t copy_size) {
  std::string line = "Result code ";
  add_pair(line, high_word(source_size), high_word(copy_size));
  // This blank comes on top of those from str, so three blanks part the two pairs.
  line += ' ';
  add_pair(line, low_word(source_size), low_word(copy_size));
  return line;
}

}  // namespace trasko
