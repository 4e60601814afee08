#pragma once

#include <array>
#include <string_view>

namespace dos {

// A name in the form of a file control block: 8 name and 3 extension characters, blank-padded,
// with '?' standing for any character (the blank padding included).
using FcbName = std::array<char, 11>;

// The FCB form of one path component such as "README.TXT", "*.*" or "A?.*": the name before the
// first dot and the extension after it go to their fields, cut to 8 and 3 characters; a '*' fills
// the rest of its field with '?' and what follows it in that field is ignored. Letters a-z are
// upper-cased. The component is taken as already checked by the path rules.
FcbName fcb_form(std::string_view component);

// True when the FCB form holds a '?', so that more than one name can match it.
bool has_wildcards(const FcbName& pattern);

// True when the DOS name "NAME.EXT" (or "NAME") matches the pattern as a DOS search matches it:
// every position equal, or '?' in the pattern. So "*.*" matches every name, "*" only names without
// an extension, and "A?.*" both "A" and "AB.TXT".
bool fcb_matches(const FcbName& pattern, std::string_view dos_name);

}  // namespace dos
