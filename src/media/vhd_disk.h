#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "media/disk.h"

namespace media {

// True when these 512 bytes are a VHD footer (its cookie "conectix").
bool is_vhd_footer(std::span<const uint8_t> sector);

// A disk over a VHD file, on a descriptor already open (and locked) that the disk then owns:
// fixed (the disk's sectors, then the 512-byte footer) or dynamic (footer copy, header, block
// allocation table, blocks of a sector bitmap and data, footer). The footer, header and table are
// never disk data. A write to an unallocated block of a dynamic VHD allocates it where the footer
// was, writes the footer after it and then the table entry, so a kill at any moment leaves a VHD
// that reads as before or as after; the footer copy, the header and their checksums never
// change. Differencing VHDs (which need a parent) are refused; a refusal says what is wrong with
// the file, such as "VHD footer checksum does not match".
DiskOpening open_vhd_disk(std::filesystem::path path, int fd, bool writable,
                          std::shared_ptr<const void> lock = nullptr);

}  // namespace media
