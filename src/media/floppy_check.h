#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace media {

// The largest floppy medium (2.88M): a floppy drive takes nothing larger.
inline constexpr uint64_t kLargestFloppyBytes = 2'949'120;

// Why a floppy drive must not take the file or device at path, since formatting it would destroy
// what it holds: larger than any floppy medium, or a compressed or container file (see
// container_signature.h). Nothing when it may: a file that does not exist yet (a blank disk), a
// file or device of floppy size or smaller, whatever it holds (an unformatted floppy is formatted
// by the job). Reads the file's first and last sectors only.
std::optional<std::string> floppy_refusal(const std::filesystem::path& path);

// A byte count with thousands separators, as in "67,108,864".
std::string grouped(uint64_t n);

}  // namespace media
