#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace trasko {

inline constexpr size_t kMediaRecordSize = 35;
inline constexpr size_t kBootPrefixSize = 32;

// One floppy medium as the format engine keeps it: 35 bytes, the format gap, the cylinder count,
// the root directory's sector count, then the first 32 bytes of its boot sector (jump, OEM name
// and the BIOS parameter block), written to the disk unchanged. The engine reads the parameters it
// works with from that prefix.
struct MediaRecord {
  std::array<uint8_t, kMediaRecordSize> bytes;

  uint8_t format_gap() const { return bytes[0]; }
  uint8_t cylinders() const { return bytes[1]; }
  uint8_t root_sectors() const { return bytes[2]; }
  std::span<const uint8_t, kBootPrefixSize> boot_prefix() const {
    return std::span<const uint8_t, kBootPrefixSize>(bytes.data() + 3, kBootPrefixSize);
  }

  // Fields of the parameter block, by their boot sector offsets.
  uint16_t bytes_per_sector() const { return word(0x0B); }
  uint8_t sectors_per_cluster() const { return boot_byte(0x0D); }
  uint16_t reserved_sectors() const { return word(0x0E); }
  uint8_t fat_count() const { return boot_byte(0x10); }
  uint16_t root_entries() const { return word(0x11); }
  uint16_t total_sectors() const { return word(0x13); }
  uint8_t media_descriptor() const { return boot_byte(0x15); }
  uint16_t sectors_per_fat() const { return word(0x16); }
  uint8_t sectors_per_track() const { return boot_byte(0x18); }
  uint16_t heads() const { return word(0x1A); }

 private:
  uint8_t boot_byte(size_t offset) const { return bytes[3 + offset]; }
  uint16_t word(size_t offset) const {
    return static_cast<uint16_t>(boot_byte(offset) | (boot_byte(offset + 1) << 8));
  }
};

// The four records, one after another in this order.
enum class Medium : uint8_t { k360K = 0, k1200K = 1, k720K = 2, k1440K = 3 };

// The whole table: 360K, 1.2M, 720K, 1.44M.
const std::array<MediaRecord, 4>& media_table();
const MediaRecord& media_record(Medium medium);

}  // namespace trasko
