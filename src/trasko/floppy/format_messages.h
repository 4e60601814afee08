#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace trasko {

// The drive-name table of FORMAT, index 0 to 4 as the size table (code page 437: ACh is the
// fraction one quarter, ABh one half). Index 0 names no medium and is never printed.
std::string_view medium_drive_name(int index);

// The line printed for a format status; nothing for a status without a message. Status 11 gives
// only the text after the number of unusable bytes.
std::optional<std::string_view> format_message(uint16_t status);

}  // namespace trasko
