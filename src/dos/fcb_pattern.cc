/*
 * Turns names and search patterns into the same blank-padded 11-character form, so that matching
 * is a comparison position by position.
 */
#include "dos/fcb_pattern.h"

#include <algorithm>
#include <cstddef>

#include "dos/ascii.h"

namespace dos {

namespace {

// Fills one field of the FCB form from text, stopping at a '*', which makes the rest wild.
void fill_field(std::string_view text, char* field, std::size_t width) {
  // i never passes width: longer text is cut, and a '*' after a full field is not reached.
  std::size_t i = 0;
  for (char c : text) {
    if (i == width) break;
    if (c == '*') {
      std::fill(field + i, field + width, '?');
      return;
    }
    field[i++] = ascii_upper(c);
  }
}

}  // namespace

FcbName fcb_form(std::string_view component) {
  FcbName form;
  form.fill(' ');
  const std::size_t dot = component.find('.');
  fill_field(component.substr(0, dot), form.data(), 8);
  if (dot != std::string_view::npos) fill_field(component.substr(dot + 1), form.data() + 8, 3);
  return form;
}

bool has_wildcards(const FcbName& pattern) {
  return std::find(pattern.begin(), pattern.end(), '?') != pattern.end();
}

bool fcb_matches(const FcbName& pattern, std::string_view dos_name) {
  // Only the name is upper-cased here, so the pattern must come from fcb_form() already.
  const FcbName name = fcb_form(dos_name);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

}  // namespace dos
