#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos/drive.h"
#include "dos/find_data.h"

namespace testing_media {

// Creates path on the drive with these bytes and closes it; the error of the first step that
// failed (a short write is kDiskFull).
dos::Status put_file(dos::Drive& drive, const dos::DrivePath& path,
                     const std::vector<uint8_t>& bytes, uint8_t attribute = dos::kAttrArchive);
// The whole content of a file of the drive, or the error that stopped the reading.
dos::Result<std::vector<uint8_t>> get_file(dos::Drive& drive, const dos::DrivePath& path);
// Bytes that differ from offset to offset, so a misplaced sector shows.
std::vector<uint8_t> pattern_bytes(size_t size, uint8_t seed = 0);
// The names of a listing, in its order.
std::vector<std::string> listed_names(const dos::Listing& listing);

}  // namespace testing_media
