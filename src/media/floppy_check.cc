#include "media/floppy_check.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>

#include "media/container_signature.h"
#include "media/content_probe.h"
#include "media/disk.h"
#include "media/file_io.h"

namespace media {

std::string grouped(uint64_t n) {
  std::string digits = std::to_string(n);
  // Works from the right, so a comma put in does not shift the places still to come: "2949120"
  // gets one at 4, then at 1. The signed type lets short numbers start below zero and skip the
  // loop.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits;
}

namespace {

// The sizes of the floppy media, 360K to 2.88M.
constexpr uint64_t kFloppyMediumBytes[] = {368'640, 737'280, 1'228'800, 1'474'560, 2'949'120};

bool is_floppy_medium_size(uint64_t size) {
  return std::find(std::begin(kFloppyMediumBytes), std::end(kFloppyMediumBytes), size) !=
         std::end(kFloppyMediumBytes);
}

// Text: printable ASCII, the usual white space, DOS's end-of-file mark and escape, and letters
// beyond ASCII as UTF-8 sequences. The filler bytes of a formatted medium (F6h, E5h) are no text.
bool is_text(std::span<const uint8_t> bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = bytes[i];
    if (b < 0x80) {
      const bool plain = (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r' ||
                         b == '\f' || b == 0x1A || b == 0x1B;
      if (!plain) return false;
      continue;
    }
    const size_t follow = b >= 0xC2 && b <= 0xDF   ? 1
                          : b >= 0xE0 && b <= 0xEF ? 2
                          : b >= 0xF0 && b <= 0xF4 ? 3
                                                   : 0;
    if (follow == 0 || i + follow >= bytes.size()) return false;
    for (size_t k = 1; k <= follow; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += follow;
  }
  return true;
}

std::string with_article(const std::string& kind) {
  const bool vowel = !kind.empty() && std::strchr("AEIOaeio", kind.front()) != nullptr;
  return (vowel ? "an " : "a ") + kind;
}

// What a file of at most the largest floppy's size holds when a floppy drive must not format it:
// nothing for an empty or all-zero file (a blank disk), a FAT volume, or a file of a floppy
// medium's size in which nothing is recognised.
std::optional<std::string> content_refusal(std::span<const uint8_t> bytes) {
  if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) {
    return std::nullopt;
  }
  const std::span<const uint8_t> head = bytes.first(std::min<size_t>(bytes.size(), kSectorSize));
  const std::span<const uint8_t> tail =
      bytes.size() >= kSectorSize ? bytes.last(kSectorSize) : std::span<const uint8_t>();
  if (std::optional<std::string> kind = container_signature(head, tail)) {
    return with_article(*kind) + " file, not a floppy image";
  }
  // libblkid names FAT volumes "vfat" (trasko's own format among them) and other file systems by
  // their names.
  const std::string found = probe_bytes(bytes);
  if (found == "vfat" || found == "msdos") return std::nullopt;
  if (!found.empty()) return with_article(found) + " file system, not a floppy image";
  if (is_text(bytes)) return std::string("a text file, not a floppy image");
  if (is_floppy_medium_size(bytes.size())) return std::nullopt;
  return "a file of " + grouped(bytes.size()) +
         " bytes that holds no FAT volume and has no floppy medium's size";
}

}  // namespace

std::optional<std::string> floppy_refusal(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;  // a blank disk
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;  // an empty drive, or unreadable: the drive says so itself
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (S_ISBLK(st.st_mode) && ::ioctl(fd, BLKGETSIZE64, &size) != 0) size = 0;
  std::optional<std::string> refusal;
  if (size > kLargestFloppyBytes) {
    refusal = (S_ISBLK(st.st_mode) ? "a device of " : "a file of ") + grouped(size) +
              " bytes, larger than any floppy disk (" + grouped(kLargestFloppyBytes) + " bytes)";
  } else if (S_ISREG(st.st_mode) && size > 0) {
    std::vector<uint8_t> bytes(size);
    if (full_pread(fd, bytes.data(), bytes.size(), 0)) refusal = content_refusal(bytes);
  }
  ::close(fd);
  if (refusal) *refusal += "; a floppy drive never formats it";
  return refusal;
}

}  // namespace media
