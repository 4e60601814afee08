/*
 * Puts numbers together from single bytes and takes them apart again, with no alignment needed;
 * the caller must make sure that the span reaches the last byte, as nothing here checks it.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace fat {

// Little-endian loads and stores on disk structures, independent of the host's byte order.
inline uint16_t load16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

inline uint32_t load32(std::span<const uint8_t> bytes, size_t at) {
  // Each byte is widened before its shift, since a byte of 80h or more shifted by 24 would not fit
  // in an int.
  return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

inline void store16(std::span<uint8_t> bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void store32(std::span<uint8_t> bytes, size_t at, uint32_t value) {
  // The lowest byte goes first: 12345678h is stored as 78 56 34 12.
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace fat
