#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace media {

// The kind of a file told by its signature in the first bytes (head) or, for a VHD, in the last
// 512 bytes (tail): compressed and container files ("gzip", "zip", "xz", "7z", "bzip2", "zstd",
// "lz4", "RAR", "VHD", "VHDX", "qcow2", "VMDK", "VDI"), archives ("tar", "cpio", "ar") and other
// files of a known signature ("ELF", "PDF", "PNG", "JPEG", ...). Nothing for anything else (a raw
// disk among them). Such a file is never a raw floppy image.
std::optional<std::string> container_signature(std::span<const uint8_t> head,
                                               std::span<const uint8_t> tail);

}  // namespace media
