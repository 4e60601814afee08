#include "media/content_probe.h"

#include <blkid/blkid.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "media/file_io.h"

namespace media {
namespace {

// Enough for the signatures of the usual file systems (btrfs's superblock lies at 64 KiB).
constexpr uint64_t kProbeSectors = 8192;  // 4 MiB

}  // namespace

std::string probe_content(Disk& disk, uint64_t first, uint64_t count) {
  const uint64_t sectors = std::min(count, kProbeSectors);
  if (sectors == 0) return "";
  std::vector<uint8_t> bytes(sectors * kSectorSize);
  if (disk.read(first, static_cast<uint32_t>(sectors), bytes) != MediaStatus::kOk) return "";
  return probe_bytes(bytes);
}

std::string probe_bytes(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return "";
  // libblkid probes a descriptor: the bytes go to an anonymous file of their own.
  const int fd = ::memfd_create("probe", MFD_CLOEXEC);
  if (fd < 0) return "";
  std::string type;
  if (full_pwrite(fd, bytes.data(), bytes.size(), 0)) {
    if (blkid_probe probe = blkid_new_probe()) {
      if (blkid_probe_set_device(probe, fd, 0, static_cast<blkid_loff_t>(bytes.size())) == 0) {
        blkid_probe_enable_superblocks(probe, 1);
        blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE);
        const char* found = nullptr;
        if (blkid_do_safeprobe(probe) == 0 &&
            blkid_probe_lookup_value(probe, "TYPE", &found, nullptr) == 0 && found != nullptr) {
          type = found;
        }
      }
      blkid_free_probe(probe);
    }
  }
  ::close(fd);
  return type;
}

}  // namespace media
