#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace media {

// The largest floppy medium (2.88M): a floppy drive takes nothing larger.
inline constexpr uint64_t kLargestFloppyBytes = 2'949'120;

// Why a floppy drive must not take the file or device at path, since formatting it would destroy
// what it holds, in words that name what it holds. A floppy drive takes a file that does not exist
// yet (a blank disk), is empty or all zeros, holds a FAT volume, or has exactly a floppy medium's
// size and holds nothing recognisable; it refuses any other: larger than any floppy medium, a file
// of a known signature (see container_signature.h), a file system libblkid names, text, or
// unknown bytes of another size. A device is refused only for its size (a USB floppy drive's
// medium may hold anything). Reads the whole file (at most 2.88 MB).
std::optional<std::string> floppy_refusal(const std::filesystem::path& path);

// A byte count with thousands separators, as in "67,108,864".
std::string grouped(uint64_t n);

}  // namespace media
