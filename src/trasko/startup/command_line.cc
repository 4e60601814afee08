#include "trasko/startup/command_line.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "dos/ascii.h"

namespace trasko {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Sets the flags of a switch letter and those it also sets; a letter that names none does nothing.
void set_switch(OptionFlags& options, char letter) {
  // Flags are set here and not cleared, so repeating or reordering these switches changes nothing.
  // V and F do not reach this point, because the scan handles them first.
  switch (letter) {
    case 'B':
      options.archive_method = 1;
      break;
    case 'I':
      options.whole_disk = 1;
      options.subdirs = 1;
      break;
    case 'S':
      options.copy_if_larger = 1;
      break;
    case 'N':
      options.no_add = 1;
      break;
    case 'O':
      options.copy_older = 1;
      break;
    case 'A':
      options.copy_same = 1;
      break;
    case 'R':
      options.overwrite_read_only = 1;
      break;
    case 'T':
      options.trace = 1;
      break;
    case 'E':
      options.test_scan = 1;
      break;
    case 'L':
      options.read_only_override = 1;
      options.overwrite_read_only = 1;
      options.drop_read_only = 1;
      break;
    case 'H':
      options.drop_hidden_system = 1;
      break;
    case 'C':
      options.drop_read_only = 1;
      break;
    case 'X':
      options.skip_hidden_system = 1;
      break;
    case 'P':
      options.confirm_each = 1;
      break;
    case 'Z':
      options.zero_byte_copy = 1;
      break;
    case 'U':
      options.subdirs = 1;
      break;
    case 'G':
      options.strip_subdirs = 1;
      options.subdirs = 1;
      break;
    case 'Y':
      options.empty_dirs = 1;
      options.subdirs = 1;
      break;
    case 'W':
      options.no_verify = 1;
      break;
    default:
      break;
  }
}

// Reads the name after /V from text[pos]; returns the position where the scan goes on.
size_t read_label_name(std::string_view text, size_t pos, std::string& name) {
  // A later /V replaces the earlier name even when its own is empty. Blanks before the name are
  // skipped, so in "/V A: B:" the name is "A:" and "B:" becomes the source.
  name.clear();
  while (pos < text.size() && text[pos] == ' ') ++pos;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == ' ') return pos + 1;  // the blank ends the name and is used up
    if (c == '/') return pos;      // the start of the next switch
    name += c;
    ++pos;
  }
  return pos;
}

// Reads the size after /F from text[pos] into format_size; returns where the scan goes on.
size_t read_format_size(std::string_view text, size_t pos, float& format_size) {
  std::string size_text;
  bool forced = false;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    // The minus sign goes into the number itself: "/FF720K" gathers "-720".
    if (c == 'F') {
      forced = true;
      size_text += '-';
    } else if (c == 'K' || c == 'M') {
      // units carry no factor: the number is the one typed
    } else if (is_digit(c) || c == '.' || c == '-') {
      size_text += c;
    } else {
      if (c != '/') ++pos;  // a "/" starts the next switch; anything else is dropped
      break;
    }
  }
  const float value = read_size_value(size_text);
  // Zero stands for a missing number as well as a typed 0. It carries no usable sign ("/FF"
  // gathers just "-"), so the separate flag picks -1 or 1.
  if (value == 0.0F) {
    format_size = forced ? -1.0F : 1.0F;
  } else {
    format_size = value;
  }
  return pos;
}

CommandLine scan(std::string_view text) {
  CommandLine line;
  OptionFlags& options = line.options;
  size_t pos = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c != '/') {
      // Taking a switch out joins the text on both sides: "A:/UB:" leaves "A:B:", a single word.
      line.operand_text += c;
      ++pos;
      continue;
    }
    // Without this check the letter would be read past the end of the text.
    if (pos + 1 >= text.size()) break;  // a "/" at the end ends the scan
    const char letter = text[pos + 1];
    // Two characters are used up whatever the letter is. In "//U" the second slash counts as the
    // letter, and the U becomes operand text.
    pos += 2;
    if (letter == 'V') {
      options.label_pending = 1;
      options.label_given = 1;
      pos = read_label_name(text, pos, options.label_name);
    } else if (letter == 'F') {
      pos = read_format_size(text, pos, options.format_size);
    } else {
      set_switch(options, letter);
    }
  }
  // Splitting waits until the scan is done, so switches may stand before, between or after the
  // operands.
  std::vector<std::string> words = operand_words(line.operand_text);
  if (!words.empty()) line.source_spec = std::move(words[0]);
  if (words.size() > 1) line.dest_spec = std::move(words[1]);
  return line;
}

bool asks_for_about(std::string_view text) {
  return text.find("/AUTHOR") != std::string_view::npos;
}

}  // namespace

std::string command_text(std::string_view command_tail) {
  command_tail = command_tail.substr(0, kMaxCommandTail);
  const size_t start = command_tail.find_first_not_of(" \t");
  return dos::ascii_upper_text(start == std::string_view::npos ? std::string_view()
                                                               : command_tail.substr(start));
}

CommandLine scan_command_line(std::string_view command_tail) {
  const std::string text = command_text(command_tail);
  // This must come before the scan, which would take "/A" as a switch and leave "UTHOR" as operand
  // text.
  if (asks_for_about(text)) {
    CommandLine line;
    line.options.about = 1;
    return line;
  }
  return scan(text);
}

float read_size_value(std::string_view size_text) {
  // The longest prefix of the form [-]digits[.digits] that holds a digit ("-.5" and "5." too).
  auto digits_from = [&](size_t pos) {
    size_t end = pos;
    while (end < size_text.size() && is_digit(size_text[end])) ++end;
    return end - pos;
  };
  size_t end = !size_text.empty() && size_text[0] == '-' ? 1 : 0;
  const size_t whole_digits = digits_from(end);
  end += whole_digits;
  size_t fraction_digits = 0;
  if (end < size_text.size() && size_text[end] == '.') {
    fraction_digits = digits_from(end + 1);
    // A point counts when a digit follows it: "1.2.3" is read up to "1.2", and "5." up to "5".
    if (fraction_digits > 0) end += 1 + fraction_digits;
  }
  if (whole_digits + fraction_digits == 0) return 0.0F;

  const char* first = size_text.data();
  const char* last = first + end;
  float value = 0.0F;
  const std::errc error = std::from_chars(first, last, value, std::chars_format::fixed).ec;
  if (error == std::errc::result_out_of_range) {
    // Too large for a single: the largest one, with its sign, names no medium. Too small: no size.
    double wide = 0.0;
    // A range error leaves the value untouched and does not tell too large from too small, so the
    // text is read again as a double.
    std::from_chars(first, last, wide, std::chars_format::fixed);
    if (std::fabs(wide) < 1.0) return 0.0F;
    return wide < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
  }
  return error == std::errc() ? value : 0.0F;
}

std::vector<std::string> operand_words(std::string_view operand_text) {
  std::vector<std::string> words;
  size_t pos = 0;
  while (true) {
    pos = operand_text.find_first_not_of(" \t", pos);
    if (pos == std::string_view::npos) break;
    size_t end = operand_text.find(' ', pos);
    if (end == std::string_view::npos) end = operand_text.size();
    words.emplace_back(operand_text.substr(pos, end - pos));
    // The position stays on the blank, which the next search skips.
    pos = end;
  }
  return words;
}

std::string trimmed_source_spec(std::string_view source_spec) {
  // The explicit length keeps the NUL in the set; without it the view would end before the NUL.
  constexpr std::string_view kTrimmed(" \0", 2);
  const size_t first = source_spec.find_first_not_of(kTrimmed);
  if (first == std::string_view::npos) return "";
  const size_t last = source_spec.find_last_not_of(kTrimmed);
  return std::string(source_spec.substr(first, last - first + 1));
}

int operand_word_count(std::string_view command_tail) {
  const CommandLine line = scan_command_line(command_tail);
  if (line.options.about != 0) return 0;
  // The operand text is split again because the scan result keeps just the first two words, while
  // this count includes those after them.
  return static_cast<int>(operand_words(line.operand_text).size());
}

}  // namespace trasko
