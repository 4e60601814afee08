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

// trasko's own extended attribute beside user.DOSATTRIB on a file whose archive bit was cleared:
// the file's modification time and size at that moment, so that a change by a program that knows
// no archive bit shows as archive set again. user.DOSATTRIB keeps the form Samba reads.
inline constexpr char kArchivedStampXattr[] = "user.trasko.archived";

// What a file's data looked like: its modification time and size.
struct ContentStamp {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  uint64_t size = 0;
};

// The value of kArchivedStampXattr for a stamp: decimal seconds, ".", nine digits of
// nanoseconds, a blank and the size ("1735689600.000000000 4096").
std::string format_archived_stamp(const ContentStamp& stamp);

// The attribute a file reads as: the stored one, with the archive bit set again when the bit is
// clear and archived_value (the kArchivedStampXattr value; nullopt when the file has none) names
// another time or size than the file has now. A value that cannot be read counts as a change.
uint8_t archive_after_changes(uint8_t stored,
                              std::optional<std::span<const uint8_t>> archived_value,
                              const ContentStamp& now);

}  // namespace dos
