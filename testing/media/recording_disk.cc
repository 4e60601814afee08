/*
 * Passes each write on to the target disk and logs its sectors one by one if it succeeds; a write
 * that fails adds nothing. after_writes then replays the start of such a log over an earlier
 * image.
 */
#include "testing/media/recording_disk.h"

#include <algorithm>
#include <cstring>

namespace testing_media {

media::MediaStatus RecordingDisk::write(uint64_t first, uint32_t count,
                                        std::span<const uint8_t> in) {
  const media::MediaStatus status = target_->write(first, count, in);
  if (status != media::MediaStatus::kOk) return status;
  for (uint32_t i = 0; i < count; ++i) {
    SectorWrite& w = writes_.emplace_back();
    w.sector = first + i;
    std::memcpy(w.bytes.data(), in.data() + size_t{i} * media::kSectorSize, media::kSectorSize);
  }
  return status;
}

std::vector<uint8_t> after_writes(std::vector<uint8_t> before,
                                  const std::vector<SectorWrite>& writes, size_t count) {
  for (size_t i = 0; i < count && i < writes.size(); ++i) {
    const size_t at = writes[i].sector * media::kSectorSize;
    // A sector past the end grows the image, and the gap before it reads as zeros.
    if (at + media::kSectorSize > before.size()) before.resize(at + media::kSectorSize, 0);
    std::copy(writes[i].bytes.begin(), writes[i].bytes.end(), before.begin() + at);
  }
  return before;
}

}  // namespace testing_media
