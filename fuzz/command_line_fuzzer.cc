// Scans an arbitrary command tail (up to the 127 bytes DOS keeps, and past that) and checks what
// every scan must give: the switches set only 0 or 1 and the flags they imply, no "/" or small
// letter reaches the operands or the label name, the operands are the first two words of the
// operand text, and the text keeps the order of the command text it came from.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "trasko/records.h"
#include "trasko/startup/command_line.h"

namespace {

// Aborting makes the fuzzer count a broken rule as a crash and keep the input, and unlike assert
// it also works in a build with NDEBUG. The text in what is the only thing that tells one broken
// rule from another.
void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "command-line scan: %s\n", what);
  std::abort();
}

// Looks at a to z only, so a byte above 127 never counts as a letter, whatever the locale.
bool has_small_letter(std::string_view text) {
  for (const char c : text) {
    if (c >= 'a' && c <= 'z') return true;
  }
  return false;
}

// Whether every byte of part appears in whole in the same order.
bool is_subsequence(std::string_view part, std::string_view whole) {
  size_t at = 0;
  for (const char c : part) {
    // Each search starts just past the last match, so one byte of whole cannot stand for two bytes
    // of part: "AA" is found in "ABA" at 0 and 2 but not in "AB". Taking the earliest match is
    // enough, since it leaves the longest rest for the bytes that follow.
    at = whole.find(c, at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  return true;
}

// Compares field by field, so a field added to OptionFlags has to be added here too, or two scans
// that differ only in it pass as equal. Two NaN sizes count as equal because NaN never equals
// itself; check_flags is what refuses them.
bool same_options(const trasko::OptionFlags& a, const trasko::OptionFlags& b) {
  return a.archive_method == b.archive_method && a.whole_disk == b.whole_disk &&
         a.copy_if_larger == b.copy_if_larger && a.no_add == b.no_add &&
         a.copy_older == b.copy_older && a.copy_same == b.copy_same &&
         a.overwrite_read_only == b.overwrite_read_only && a.trace == b.trace &&
         a.test_scan == b.test_scan && a.read_only_override == b.read_only_override &&
         a.drop_hidden_system == b.drop_hidden_system && a.drop_read_only == b.drop_read_only &&
         a.skip_hidden_system == b.skip_hidden_system && a.confirm_each == b.confirm_each &&
         a.label_pending == b.label_pending && a.label_given == b.label_given &&
         a.zero_byte_copy == b.zero_byte_copy && a.subdirs == b.subdirs &&
         a.strip_subdirs == b.strip_subdirs && a.empty_dirs == b.empty_dirs &&
         a.no_verify == b.no_verify && a.about == b.about && a.label_name == b.label_name &&
         (a.format_size == b.format_size ||
          (std::isnan(a.format_size) && std::isnan(b.format_size)));
}

void check_command_text(std::string_view tail, const std::string& text) {
  check(text.size() <= trasko::kMaxCommandTail, "command text longer than a DOS tail");
  check(text.empty() || (text.front() != ' ' && text.front() != '\t'),
        "command text starts with a blank");
  check(!has_small_letter(text), "command text holds a small letter");
  // Only a to z change: the text is the end of the kept tail, letter for letter.
  const std::string_view kept = tail.substr(0, trasko::kMaxCommandTail);
  // Has to come before the subtraction below, which would wrap around for a text longer than the
  // kept tail.
  check(kept.size() >= text.size(), "command text longer than the tail");
  // Blanks may be dropped at the front only, so the text is compared with the last bytes of the
  // tail: for "  c:x" and the text "C:X" that is 5 - 3 = 2, and end is "c:x".
  const std::string_view end = kept.substr(kept.size() - text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char from = end[i];
    // The expected letter is worked out here by hand and not with the program's own conversion, so
    // that a mistake there cannot hide itself.
    const char expected = from >= 'a' && from <= 'z' ? static_cast<char>(from - 'a' + 'A') : from;
    check(text[i] == expected, "command text changed a byte other than a small letter");
  }
}

// Starts from default flags with about alone set, so a switch that took effect before or after
// /AUTHOR shows up as a difference.
void check_about(const trasko::CommandLine& line) {
  trasko::OptionFlags about_only;
  about_only.about = 1;
  check(same_options(line.options, about_only), "/AUTHOR set more than the about screen");
  check(line.operand_text.empty() && line.source_spec.empty() && line.dest_spec.empty(),
        "/AUTHOR left operands");
}

// Holds only for a scan without /AUTHOR; the caller returns before this for the about screen. The
// list names each flag by hand, so a new flag is checked only once it is added.
void check_flags(const trasko::OptionFlags& o) {
  for (const int16_t flag : {o.archive_method,
                             o.whole_disk,
                             o.copy_if_larger,
                             o.no_add,
                             o.copy_older,
                             o.copy_same,
                             o.overwrite_read_only,
                             o.trace,
                             o.test_scan,
                             o.read_only_override,
                             o.drop_hidden_system,
                             o.drop_read_only,
                             o.skip_hidden_system,
                             o.confirm_each,
                             o.label_pending,
                             o.label_given,
                             o.zero_byte_copy,
                             o.subdirs,
                             o.strip_subdirs,
                             o.empty_dirs,
                             o.no_verify}) {
    check(flag == 0 || flag == 1, "a flag is neither 0 nor 1");
  }
  check(o.about == 0, "about set without /AUTHOR");
  check(!o.whole_disk || o.subdirs, "/I without subdirs");
  check(!o.strip_subdirs || o.subdirs, "/G without subdirs");
  check(!o.empty_dirs || o.subdirs, "/Y without subdirs");
  // /L is the one switch here that implies two others, so both have to be set with it. The check
  // runs one way: /R and /C may well be set without /L.
  check(!o.read_only_override || (o.overwrite_read_only && o.drop_read_only),
        "/L without /R and /C");
  check(o.label_pending == o.label_given, "label pending and given differ after the scan");
  // The reverse is allowed: /V without a name sets label_given and leaves label_name empty.
  check(o.label_given || o.label_name.empty(), "a label name without /V");
  check(o.label_name.find_first_of(" /") == std::string::npos, "label name holds a blank or /");
  check(!has_small_letter(o.label_name), "label name holds a small letter");
  check(!std::isnan(o.format_size) && std::isfinite(o.format_size),
        "format size is not a finite number");
}

void check_operands(const std::string& text, const trasko::CommandLine& line) {
  check(line.operand_text.find('/') == std::string::npos, "a / reached the operand text");
  // Switches are cut out of the middle of the command, so what is left need not be one unbroken
  // piece of it; only the order of the bytes can be relied on.
  check(is_subsequence(line.operand_text, text), "operand text is not taken from the command");
  check(is_subsequence(line.options.label_name, text), "label name is not taken from the command");
  const std::vector<std::string> words = trasko::operand_words(line.operand_text);
  // With no words both specs must be empty, and with one word only the destination. A third word
  // goes into neither spec, though it is still counted as an operand word.
  check(line.source_spec == (words.empty() ? "" : words[0]), "source is not the first word");
  check(line.dest_spec == (words.size() < 2 ? "" : words[1]), "destination is not the second word");
  for (const std::string& word : words) {
    // Stops at an empty word before the next check calls front(), which is undefined on an empty
    // string.
    check(!word.empty() && word.find(' ') == std::string::npos, "a word is empty or holds a blank");
    check(word.front() != '\t', "a word starts with a tab");
  }
  const std::string trimmed = trasko::trimmed_source_spec(line.source_spec);
  check(is_subsequence(trimmed, line.source_spec), "trimming added to the source");
  // A source that trims down to nothing is allowed, and testing for it first keeps front() and
  // back() off an empty string.
  check(trimmed.empty() || (trimmed.front() != '\0' && trimmed.back() != '\0' &&
                            trimmed.front() != ' ' && trimmed.back() != ' '),
        "trimmed source keeps a blank or NUL at an end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The view covers the fuzzer's bytes without a copy: they may hold NUL, do not end in one, and
  // may be empty.
  const std::string_view tail(reinterpret_cast<const char*>(data), size);
  const std::string text = trasko::command_text(tail);
  check_command_text(tail, text);

  const trasko::CommandLine line = trasko::scan_command_line(tail);
  // A second scan of the same bytes shows up state that the first one left behind and fields that
  // were never set.
  const trasko::CommandLine again = trasko::scan_command_line(tail);
  check(same_options(line.options, again.options) && line.operand_text == again.operand_text &&
            line.source_spec == again.source_spec && line.dest_spec == again.dest_spec,
        "two scans of one tail differ");
  // The scan reads the command text: the tail it came from and the text itself scan alike.
  const trasko::CommandLine of_text = trasko::scan_command_line(text);
  check(same_options(line.options, of_text.options) && line.operand_text == of_text.operand_text,
        "the command text scans unlike its tail");

  // Searches the upper-cased and cut text, not the tail, so "/author" counts while one that starts
  // past the kept 127 bytes does not. The match may sit inside a longer word.
  const bool about = text.find("/AUTHOR") != std::string::npos;
  if (about) {
    check_about(line);
    check(trasko::operand_word_count(tail) == 0, "the about screen counts operand words");
    return 0;
  }
  check_flags(line.options);
  check_operands(text, line);
  // Counts from the raw tail on one side and from the scanned operand text on the other, so the
  // two ways to the words have to agree.
  check(trasko::operand_word_count(tail) ==
            static_cast<int>(trasko::operand_words(line.operand_text).size()),
        "operand word count differs from the words");

  // The size reader takes any text, not only the ones the scan builds.
  const float value = trasko::read_size_value(tail);
  check(std::isfinite(value), "a size text reads as no finite number");
  return 0;
}
