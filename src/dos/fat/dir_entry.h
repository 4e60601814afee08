#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fat {

inline constexpr size_t kEntrySize = 32;
inline constexpr size_t kEntriesPerSector = 512 / kEntrySize;

// Byte offsets of the fields of a 32-byte directory entry.
namespace entry_offset {
inline constexpr size_t kName = 0x00;  // 8 name and 3 extension bytes, blank-padded
inline constexpr size_t kAttribute = 0x0B;
inline constexpr size_t kCaseFlags = 0x0C;
inline constexpr size_t kCreateTenths = 0x0D;
inline constexpr size_t kCreateTime = 0x0E;
inline constexpr size_t kCreateDate = 0x10;
inline constexpr size_t kAccessDate = 0x12;
inline constexpr size_t kClusterHigh = 0x14;
inline constexpr size_t kTime = 0x16;
inline constexpr size_t kDate = 0x18;
inline constexpr size_t kCluster = 0x1A;
inline constexpr size_t kSize = 0x1C;
}  // namespace entry_offset

// First name bytes with a meaning of their own.
inline constexpr uint8_t kEndOfDirectory = 0x00;
inline constexpr uint8_t kDeletedMark = 0xE5;
inline constexpr uint8_t kStoredE5 = 0x05;  // a name whose first character really is E5h
// The attribute of a long-name entry (read-only, hidden, system and volume label together).
inline constexpr uint8_t kLongNameAttribute = 0x0F;

using ShortName = std::array<char, 11>;

// The fields of a short (8.3) entry. name holds the real first character (E5h, not 05h).
struct ShortEntry {
  ShortName name{};
  uint8_t attribute = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint32_t first_cluster = 0;
  uint32_t size = 0;
};

// What a 32-byte slot holds.
enum class SlotKind : uint8_t { kEnd, kDeleted, kLongName, kShort };
SlotKind slot_kind(std::span<const uint8_t> slot);

// The first cluster is read from both of its words; on FAT12 and FAT16, where the high word is
// no part of it, the volume masks it off (Volume::decode).
ShortEntry decode_entry(std::span<const uint8_t> slot);
// Writes the fields of entry into slot, keeping the bytes it has no field for (creation stamp,
// case flags).
void encode_entry(const ShortEntry& entry, std::span<uint8_t> slot);

// "NAME.EXT" (or "NAME") in the 11-byte form, upper-cased; nothing for a name DOS cannot store:
// empty, "." or "..", more than 8 + 3 characters, a second dot, a blank, a control character or
// one of " * + , / : ; < = > ? [ \ ] |.
std::optional<ShortName> to_short_name(std::string_view name);
// The 11-byte form of a name as display_name() shows it, for finding an entry that is already on
// the disk: no character is refused, so an entry that another system wrote with a blank or a
// lower-case letter is found again. Nothing when the name cannot be split into 8 + 3 characters.
std::optional<ShortName> lookup_name(std::string_view name);
// The name as DOS shows it: "NAME.EXT", or "NAME" when the extension is blank.
std::string display_name(const ShortName& name);
// Names compare as DOS compares them: ASCII letters without regard to case.
bool same_name(const ShortName& a, const ShortName& b);
// The name with its ASCII letters upper-cased: equal for two names exactly when same_name takes
// them as one.
ShortName dos_upper(ShortName name);
// The checksum of a short name that its long-name entries carry.
uint8_t long_name_checksum(const ShortName& name);

}  // namespace fat
