#pragma once

#include <string>
#include <string_view>

namespace base {

// The letters a to z as A to Z; every other byte (code page 437 letters among them) unchanged, as
// DOS upper-cases names, drive letters, switches and keys.
constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text with its letters a to z as A to Z.
inline std::string ascii_upper_text(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = ascii_upper(c);
  return upper;
}

}  // namespace base
