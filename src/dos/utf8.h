#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace dos {

// One character of a UTF-8 text: its code point and its length in bytes.
struct Utf8Character {
  char32_t code = 0;
  std::size_t length = 1;
};

// A byte that does not start a well-formed sequence (overlong forms and surrogates included) is
// taken alone, as kStrayByte plus the byte: above the Unicode range, so it equals only itself.
inline constexpr char32_t kStrayByte = 0x110000;

// The character that starts at byte `at` (below text.size()).
inline Utf8Character next_utf8_character(std::string_view text, std::size_t at) {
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

// The character at byte pos, moving pos past it; nothing (pos left as it was) where the bytes
// there are not well-formed UTF-8.
inline std::optional<char32_t> next_utf8(std::string_view text, std::size_t& pos) {
  const Utf8Character c = next_utf8_character(text, pos);
  if (c.code >= kStrayByte) return std::nullopt;
  pos += c.length;
  return c.code;
}

}  // namespace dos
