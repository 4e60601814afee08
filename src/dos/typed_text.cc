/*
 * Converts typed text between UTF-8 and code page 437 one character at a time, copying through
 * whatever has no conversion.
 */
#include "dos/typed_text.h"

#include <cstdint>
#include <optional>

#include "console/cp437.h"
#include "dos/utf8.h"

namespace dos {

std::string typed_to_cp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Character c = next_utf8_character(text, at);
    const std::optional<uint8_t> byte =
        c.code >= 0x80 && c.code < kStrayByte ? console::unicode_to_cp437(c.code) : std::nullopt;
    // A result below 80h would read as ASCII or a control code, so such a character keeps its
    // UTF-8 bytes.
    if (byte && *byte >= 0x80) {
      out += static_cast<char>(*byte);
    } else {
      out.append(text.substr(at, c.length));
    }
    at += c.length;
  }
  return out;
}

std::string typed_name_to_utf8(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const Utf8Character c = next_utf8_character(name, at);
    if (c.code < kStrayByte) {
      out.append(name.substr(at, c.length));
    } else {
      // A lone 90h becomes U+00C9, appended as C3 89.
      console::append_utf8(console::cp437_to_unicode(static_cast<uint8_t>(name[at])), out);
    }
    at += c.length;
  }
  return out;
}

}  // namespace dos
