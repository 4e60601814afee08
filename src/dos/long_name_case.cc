#include "dos/long_name_case.h"

#include <cstddef>
#include <cstdint>

#include "dos/utf8.h"

namespace dos {
namespace {

// The simple upper case of the letters of the scripts named in the header.
char32_t upper_case(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;  // Latin-1, without the division sign
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A pairs capital and small letters: even and odd from 100h to 137h and from
    // 14Ah to 177h, odd and even from 139h to 148h and from 179h to 17Eh.
    const bool odd = (c & 1) != 0;
    if ((c <= 0x137 || (c >= 0x14A && c <= 0x177)) && odd) return c - 1;
    if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && !odd) return c - 1;
    if (c == 0x17F) return 'S';
    return c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;  // Greek
  if (c == 0x3C2) return 0x3A3;                                 // final sigma
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;                // Cyrillic
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

}  // namespace

bool long_names_equal_ignoring_case(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const Utf8Character x = next_utf8_character(a, i);
    const Utf8Character y = next_utf8_character(b, j);
    if (upper_case(x.code) != upper_case(y.code)) return false;
    i += x.length;
    j += y.length;
  }
  return i == a.size() && j == b.size();
}

}  // namespace dos
