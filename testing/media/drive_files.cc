/*
 * Moves whole files between byte vectors and a drive through the drive's own calls, and makes
 * content to fill them with. The first error ends a transfer and goes back to the caller.
 */
#include "testing/media/drive_files.h"

#include <array>

#include "dos/find_data.h"

namespace testing_media {

dos::Status put_file(dos::Drive& drive, const dos::DrivePath& path,
                     const std::vector<uint8_t>& bytes, uint8_t attribute) {
  auto file = drive.create(path, attribute);
  if (!file) return file.error();
  auto written = (*file)->write(bytes);
  if (!written) {
    (void)(*file)->close();
    return written.error();
  }
  // Closed before the count is checked, so a short write does not leave the file open. Such a
  // write is a success with a lower count, so it is turned into an error here, ahead of a failed
  // close.
  dos::Status closed = (*file)->close();
  if (*written < bytes.size()) return dos::DosError::kDiskFull;
  return closed;
}

dos::Result<std::vector<uint8_t>> get_file(dos::Drive& drive, const dos::DrivePath& path) {
  auto file = drive.open(path, dos::OpenMode::kRead);
  if (!file) return file.error();
  std::vector<uint8_t> content;
  std::array<uint8_t, 4096> chunk;
  while (true) {
    auto got = (*file)->read(chunk);
    if (!got) return got.error();
    if (*got == 0) break;
    // Just the first *got bytes are new. A 5000-byte file can come as 4096, then 904, then 0 for
    // the end.
    content.insert(content.end(), chunk.begin(), chunk.begin() + *got);
  }
  if (dos::Status s = (*file)->close(); !s) return s.error();
  return content;
}

std::vector<uint8_t> pattern_bytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  // As 512 * 7 is a multiple of 256, i * 7 alone would repeat in every 512-byte block. Adding i /
  // 512 makes neighbouring blocks differ: with seed 0, byte 0 is 0 and byte 512 is 1.
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>((i * 7 + i / 512 + seed) & 0xFF);
  return bytes;
}

// Keeps the order of the listing, so a test can check that as well.
std::vector<std::string> listed_names(const dos::Listing& listing) {
  std::vector<std::string> names;
  for (const dos::DirEntry& entry : *listing) names.push_back(entry.name);
  return names;
}

}  // namespace testing_media
