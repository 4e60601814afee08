#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace console {

// The Unicode character that code page 437 shows for a byte. 20h to 7Eh are ASCII, 80h to FFh the
// code page's letters, symbols and box drawing; 01h to 1Fh and 7Fh are the PC screen font's
// glyphs (smileys, arrows, the house) and 00h shows as a blank.
char32_t cp437_to_unicode(uint8_t byte);

// The code page 437 byte that shows a Unicode character, if there is one (the inverse of
// cp437_to_unicode, ASCII control characters mapping to themselves).
std::optional<uint8_t> unicode_to_cp437(char32_t c);

// Appends c to out as UTF-8 (c must be a Unicode scalar value).
void append_utf8(char32_t c, std::string& out);

// Program output as a terminal shows it: 80h to FFh become their UTF-8 characters; BEL, BS, TAB, LF
// and CR are kept as the terminal's own controls, as the PC console obeys them; every other
// control byte (ESC among them) is shown as its glyph, so no text that the program prints can
// drive the terminal.
std::string cp437_to_terminal(std::string_view bytes);

}  // namespace console
