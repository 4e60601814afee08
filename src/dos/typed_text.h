#pragma once

#include <string>
#include <string_view>

namespace dos {

// Text typed on a UTF-8 terminal as DOS reads it: every character from U+0080 on that code page
// 437 has becomes its byte (É becomes 90h, as on a PC keyboard); characters it lacks, and bytes
// that are not UTF-8, stay as they are, so a long name can still find them.
std::string typed_to_cp437(std::string_view text);

// A name written that way, back in UTF-8 for a compare with long names: well-formed UTF-8 stays,
// every other byte from 80h on is its code page 437 character.
std::string typed_name_to_utf8(std::string_view name);

}  // namespace dos
