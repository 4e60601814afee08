#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace dos {

// The name of the extended attribute that keeps hidden, system and archive, shared with Samba,
// Wine and DOS emulators.
inline constexpr char kDosAttribXattr[] = "user.DOSATTRIB";

// The attribute byte kept in a user.DOSATTRIB value: either the text form ("0x22", with or
// without a closing NUL) or Samba's binary form (a NUL-ended hex string, a 16-bit version, then
// the version's record holding the attribute word). nullopt when the value is neither.
std::optional<uint8_t> parse_dos_attrib(std::span<const uint8_t> value);

// The text form written for an attribute byte: "0x" and lower-case hex, no NUL ("0x22").
std::string format_dos_attrib(uint8_t attribute);

}  // namespace dos
