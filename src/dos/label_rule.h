#pragma once

#include <cstring>
#include <string_view>

namespace dos {

// A volume label DOS accepts: 11 bytes, not all blank, none of them a control character or one
// of the characters DOS keeps out of labels. Bytes from 80h on are refused too: fsck.fat takes a
// label holding one for no valid label and removes it.
inline bool label_dos_accepts(std::string_view label) {
  if (label.size() != 11) return false;
  bool all_blank = true;
  for (char ch : label) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c >= 0x7F) return false;
    if (std::strchr("*?.,;:/\\|+=<>[]\"", c) != nullptr) return false;
    if (c != ' ') all_blank = false;
  }
  return !all_blank;
}

}  // namespace dos
