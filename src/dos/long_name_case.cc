#include "dos/long_name_case.h"

#include <cstddef>
#include <cstdint>

namespace dos {
namespace {

// One character of a UTF-8 text: its code point and its length in bytes. A byte that does not
// start a well-formed sequence is taken alone, as a code point of its own above the Unicode range,
// so that it equals only itself.
struct Character {
  char32_t code = 0;
  std::size_t length = 1;
};

constexpr char32_t kStrayByte = 0x110000;

Character next_character(std::string_view text, std::size_t at) {
  const auto byte = static_cast<uint8_t>(text[at]);
  if (byte < 0x80) return {byte, 1};
  std::size_t length = 0;
  char32_t code = 0;
  if ((byte & 0xE0) == 0xC0) {
    length = 2;
    code = byte & 0x1F;
  } else if ((byte & 0xF0) == 0xE0) {
    length = 3;
    code = byte & 0x0F;
  } else if ((byte & 0xF8) == 0xF0) {
    length = 4;
    code = byte & 0x07;
  } else {
    return {kStrayByte + byte, 1};
  }
  if (at + length > text.size()) return {kStrayByte + byte, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const auto follow = static_cast<uint8_t>(text[at + i]);
    if ((follow & 0xC0) != 0x80) return {kStrayByte + byte, 1};
    code = (code << 6) | (follow & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return {kStrayByte + byte, 1};
  }
  return {code, length};
}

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
    const Character x = next_character(a, i);
    const Character y = next_character(b, j);
    if (upper_case(x.code) != upper_case(y.code)) return false;
    i += x.length;
    j += y.length;
  }
  return i == a.size() && j == b.size();
}

}  // namespace dos
