#pragma once

#include <cstdint>

namespace console {

// Key codes as a read gives them: a character code, or 0 followed by the PC scan code of an
// extended key.
inline constexpr uint8_t kExtendedPrefix = 0x00;
inline constexpr uint8_t kBackspaceKey = 0x08;
inline constexpr uint8_t kEnterKey = 0x0D;
inline constexpr uint8_t kEscapeKey = 0x1B;

// PC scan codes of the extended keys a terminal can send.
namespace scan {
inline constexpr uint8_t kF1 = 0x3B;  // F1 to F10 are 3Bh to 44h in order
inline constexpr uint8_t kF10 = 0x44;
inline constexpr uint8_t kHome = 0x47;
inline constexpr uint8_t kUp = 0x48;
inline constexpr uint8_t kPageUp = 0x49;
inline constexpr uint8_t kLeft = 0x4B;
inline constexpr uint8_t kRight = 0x4D;
inline constexpr uint8_t kEnd = 0x4F;
inline constexpr uint8_t kDown = 0x50;
inline constexpr uint8_t kPageDown = 0x51;
inline constexpr uint8_t kInsert = 0x52;
inline constexpr uint8_t kDelete = 0x53;
inline constexpr uint8_t kF11 = 0x85;
inline constexpr uint8_t kF12 = 0x86;
}  // namespace scan

}  // namespace console
