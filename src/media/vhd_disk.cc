/*
 * Serves the sectors of a fixed or dynamic VHD file through one descriptor. open_vhd_disk builds
 * the disk and has open() check the file's structures and load the block table; only then is the
 * disk handed out. Reads and writes on a fixed VHD go straight to the same offset in the file,
 * while on a dynamic one each_block cuts them at block borders and the table and sector bitmaps
 * say where, and whether, data is stored. A write may call allocate, which moves the footer and
 * changes the table both on disk and in memory, so those two must stay in step.
 */
#include "media/vhd_disk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "media/file_io.h"

namespace media {
namespace {

constexpr uint32_t kFixed = 2;
constexpr uint32_t kDynamic = 3;
constexpr uint32_t kDifferencing = 4;
// A table entry with this value has no storage in the file, so it can't be used as a sector
// number; allocate refuses a start that would reach it.
constexpr uint32_t kUnallocated = 0xFFFFFFFFu;

uint32_t load_be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
uint64_t load_be64(const uint8_t* p) { return uint64_t{load_be32(p)} << 32 | load_be32(p + 4); }
void store_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// The VHD checksum: the one's complement of the byte sum, the checksum field counted as zero.
bool checksum_matches(std::span<const uint8_t> block, size_t checksum_at) {
  // With a byte sum of 0x1234, for example, the stored field must be 0xFFFFEDCB.
  uint32_t sum = 0;
  for (size_t i = 0; i < block.size(); ++i) {
    if (i < checksum_at || i >= checksum_at + 4) sum += block[i];
  }
  return ~sum == load_be32(block.data() + checksum_at);
}

// Usable only after open() has returned an empty string: until then sectors_ is 0 and the table is
// empty.
class VhdDisk final : public Disk {
 public:
  VhdDisk(std::filesystem::path path, int fd, bool writable, std::shared_ptr<const void> lock)
      : name_(path.string()), fd_(fd), writable_(writable), lock_(std::move(lock)) {}
  // The body runs before the members are destroyed, so the descriptor is closed before this disk
  // lets go of its lock.
  ~VhdDisk() override { ::close(fd_); }

  // Reads the footer (and for a dynamic VHD the header and table); empty when usable.
  std::string open(uint64_t file_size) {
    if (file_size < kSectorSize || file_size % kSectorSize != 0) return "VHD of a bad size";
    // The trailing footer is taken as the truth; the copy at the front of a dynamic VHD is not
    // consulted.
    footer_offset_ = file_size - kSectorSize;
    std::vector<uint8_t> footer(kSectorSize);
    if (!full_pread(fd_, footer.data(), kSectorSize, static_cast<off_t>(footer_offset_))) {
      return "VHD footer unreadable";
    }
    if (!is_vhd_footer(footer)) return "VHD without a footer at its end";
    if (!checksum_matches(footer, 64)) return "VHD footer checksum does not match";
    const uint64_t size = load_be64(&footer[48]);
    const uint32_t type = load_be32(&footer[60]);
    if (size % kSectorSize != 0) return "VHD of a size that is no whole number of sectors";
    sectors_ = size / kSectorSize;
    if (type == kFixed) {
      // A file of 1 MiB + 512 bytes has its footer at 1048576, so it can hold at most 2048
      // sectors. A smaller size is accepted, and the bytes between disk and footer are then out of
      // reach.
      if (size > footer_offset_) return "fixed VHD shorter than its footer says";
      return "";
    }
    if (type == kDifferencing) return "differencing VHD (it needs its parent disk)";
    if (type != kDynamic) return "VHD of an unknown disk type";
    dynamic_ = true;
    const uint64_t header_at = load_be64(&footer[16]);
    std::vector<uint8_t> header(1024);
    if (header_at % kSectorSize != 0 || header_at + 1024 > footer_offset_ ||
        !full_pread(fd_, header.data(), header.size(), static_cast<off_t>(header_at))) {
      return "dynamic VHD without its header";
    }
    if (std::memcmp(header.data(), "cxsparse", 8) != 0 || !checksum_matches(header, 36)) {
      return "dynamic VHD header damaged";
    }
    bat_at_ = load_be64(&header[16]);
    const uint32_t entries = load_be32(&header[28]);
    block_size_ = load_be32(&header[32]);
    // The block size must be a power of two from one sector to 256 MiB. The upper limit also keeps
    // a block with its bitmap below 4 GiB, so that its byte length fits 32 bits.
    if (block_size_ < kSectorSize || block_size_ % kSectorSize != 0 ||
        (block_size_ & (block_size_ - 1)) != 0 || block_size_ > (256u << 20)) {
      return "dynamic VHD of a bad block size";
    }
    sectors_per_block_ = block_size_ / kSectorSize;
    // One bit per sector, rounded up to whole sectors: a 2 MiB block has 4096 sectors, hence 512
    // bytes of bits and 1 bitmap sector.
    bitmap_sectors_ = (sectors_per_block_ / 8 + kSectorSize - 1) / kSectorSize;
    // Read and write index bat_ without a check of their own and rely on this one. A 1 GiB disk
    // with 2 MiB blocks needs 512 entries.
    if (uint64_t{entries} * sectors_per_block_ < sectors_) return "dynamic VHD table too small";
    const uint64_t table_bytes = uint64_t{entries} * 4;
    if (bat_at_ % kSectorSize != 0 || bat_at_ + table_bytes > footer_offset_) {
      return "dynamic VHD table outside the file";
    }
    std::vector<uint8_t> raw(table_bytes);
    if (!full_pread(fd_, raw.data(), raw.size(), static_cast<off_t>(bat_at_))) {
      return "dynamic VHD table unreadable";
    }
    bat_.resize(entries);
    for (uint32_t i = 0; i < entries; ++i) {
      bat_[i] = load_be32(&raw[size_t{i} * 4]);
      // An entry is the file sector where the block's bitmap starts. With entry 4, 1 bitmap sector
      // and 4096 data sectors, the block ends at 4101 * 512 = 2099712, which must not pass the
      // footer: allocate puts the next block there and would overwrite the tail of this one.
      if (bat_[i] != kUnallocated &&
          uint64_t{bat_[i]} * kSectorSize + (bitmap_sectors_ + sectors_per_block_) * kSectorSize >
              footer_offset_) {
        return "dynamic VHD table points past the end of the file";
      }
    }
    // Kept for allocate, which writes these same bytes again at each new end of the file.
    footer_ = std::move(footer);
    return "";
  }

  const std::string& name() const override { return name_; }
  bool present() const override { return true; }
  uint64_t sector_count() const override { return sectors_; }
  bool write_protected() const override { return !writable_; }
  bool fixed_size() const override { return true; }
  MediaStatus writable() const override {
    return writable_ ? MediaStatus::kOk : MediaStatus::kWriteProtected;
  }

  MediaStatus read(uint64_t first, uint32_t count, std::span<uint8_t> out) override {
    if (out.size() < size_t{count} * kSectorSize) return MediaStatus::kIoError;
    // Compared by subtraction, as first + count could wrap; the test before it keeps the
    // subtraction from going below zero. A count of 0 at the very end is out of range too.
    if (first >= sectors_ || count > sectors_ - first) return MediaStatus::kOutOfRange;
    if (!dynamic_) {
      return full_pread(fd_, out.data(), size_t{count} * kSectorSize,
                        static_cast<off_t>(first * kSectorSize))
                 ? MediaStatus::kOk
                 : MediaStatus::kIoError;
    }
    return each_block(first, count, [&](uint64_t block, uint32_t offset, uint32_t n, size_t at) {
      uint8_t* dest = out.data() + at;
      if (bat_[block] == kUnallocated) {
        std::memset(dest, 0, size_t{n} * kSectorSize);
        return MediaStatus::kOk;
      }
      std::vector<uint8_t> bitmap;
      if (!read_bitmap(block, bitmap)) return MediaStatus::kIoError;
      // The whole run is read at once and the sectors without data are cleared afterwards, which
      // saves a read per stretch of set bits.
      if (!full_pread(fd_, dest, size_t{n} * kSectorSize, data_offset(block, offset))) {
        return MediaStatus::kIoError;
      }
      // A sector whose bit is clear holds no data yet: it reads as zeros.
      for (uint32_t i = 0; i < n; ++i) {
        if (!bit(bitmap, offset + i)) std::memset(dest + size_t{i} * kSectorSize, 0, kSectorSize);
      }
      return MediaStatus::kOk;
    });
  }

  MediaStatus write(uint64_t first, uint32_t count, std::span<const uint8_t> in) override {
    if (in.size() < size_t{count} * kSectorSize) return MediaStatus::kIoError;
    if (!writable_) return MediaStatus::kWriteProtected;
    if (first >= sectors_ || count > sectors_ - first) return MediaStatus::kOutOfRange;
    if (!dynamic_) {
      return full_pwrite(fd_, in.data(), size_t{count} * kSectorSize,
                         static_cast<off_t>(first * kSectorSize))
                 ? MediaStatus::kOk
                 : MediaStatus::kIoError;
    }
    return each_block(first, count, [&](uint64_t block, uint32_t offset, uint32_t n, size_t at) {
      if (bat_[block] == kUnallocated) {
        // Must come before data_offset, which needs a real table entry. A failure here or later
        // stops the write, but blocks already done keep their new data.
        if (MediaStatus s = allocate(block); s != MediaStatus::kOk) return s;
      }
      if (!full_pwrite(fd_, in.data() + at, size_t{n} * kSectorSize, data_offset(block, offset))) {
        return MediaStatus::kIoError;
      }
      // The bitmap after the data: a kill in between leaves the old zeros visible, never garbage.
      std::vector<uint8_t> bitmap;
      if (!read_bitmap(block, bitmap)) return MediaStatus::kIoError;
      // Writing again to sectors that already hold data leaves the bitmap alone and costs no
      // second write.
      bool changed = false;
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t s = offset + i;
        if (bit(bitmap, s)) continue;
        // The highest bit stands for the first sector: sector 10 is bit 0x20 of byte 1.
        bitmap[s / 8] |= static_cast<uint8_t>(0x80 >> (s % 8));
        changed = true;
      }
      if (changed && !full_pwrite(fd_, bitmap.data(), bitmap.size(), bitmap_offset(block))) {
        return MediaStatus::kIoError;
      }
      return MediaStatus::kOk;
    });
  }

  MediaStatus sync() override {
    if (!writable_) return MediaStatus::kOk;
    return ::fdatasync(fd_) == 0 ? MediaStatus::kOk : MediaStatus::kIoError;
  }
  // The size can't change; asking for the present one succeeds, so a caller may set it without a
  // special case.
  MediaStatus resize(uint64_t sectors) override {
    return sectors == sectors_ ? MediaStatus::kOk : MediaStatus::kIoError;
  }

 private:
  // Calls step(block, first sector in the block, sectors, byte offset in the buffer) for each
  // block the range touches, stopping at the first failure.
  template <typename Step>
  MediaStatus each_block(uint64_t first, uint32_t count, Step step) {
    // With 4096 sectors per block, first 4090 and count 10 give step(0, 4090, 6, 0) and then
    // step(1, 0, 4, 3072).
    size_t at = 0;
    while (count > 0) {
      const uint64_t block = first / sectors_per_block_;
      const uint32_t offset = static_cast<uint32_t>(first % sectors_per_block_);
      const uint32_t n = std::min(count, sectors_per_block_ - offset);
      if (MediaStatus s = step(block, offset, n, at); s != MediaStatus::kOk) return s;
      first += n;
      count -= n;
      at += size_t{n} * kSectorSize;
    }
    return MediaStatus::kOk;
  }

  // Valid only for an allocated block; kUnallocated would be taken for a sector number.
  off_t bitmap_offset(uint64_t block) const {
    return static_cast<off_t>(uint64_t{bat_[block]} * kSectorSize);
  }
  // Data follows the bitmap: with entry 4 and 1 bitmap sector, sector 2 of the block is at (4 + 1
  // + 2) * 512 = 3584.
  off_t data_offset(uint64_t block, uint32_t sector) const {
    return bitmap_offset(block) + static_cast<off_t>((bitmap_sectors_ + sector) * kSectorSize);
  }
  bool read_bitmap(uint64_t block, std::vector<uint8_t>& bitmap) const {
    bitmap.resize(size_t{bitmap_sectors_} * kSectorSize);
    return full_pread(fd_, bitmap.data(), bitmap.size(), bitmap_offset(block));
  }
  static bool bit(const std::vector<uint8_t>& bitmap, uint32_t sector) {
    return (bitmap[sector / 8] & (0x80 >> (sector % 8))) != 0;
  }

  // A new block where the footer was: the footer first goes to the new end (the file stays a VHD
  // with the block unused), then a clear bitmap over the old footer (the data area past it reads
  // as zeros), and last the table entry that uses it.
  MediaStatus allocate(uint64_t block) {
    const uint64_t start = footer_offset_;
    const uint64_t end = start + (bitmap_sectors_ + uint64_t{sectors_per_block_}) * kSectorSize;
    // The entry has 32 bits and its highest value means unallocated, so 0xFFFFFFFE is the last
    // sector where a block can start.
    if (start / kSectorSize > 0xFFFFFFFEu) return MediaStatus::kIoError;
    if (!full_pwrite(fd_, footer_.data(), kSectorSize, static_cast<off_t>(end))) {
      return MediaStatus::kIoError;
    }
    const std::vector<uint8_t> bitmap(size_t{bitmap_sectors_} * kSectorSize, 0);
    if (!full_pwrite(fd_, bitmap.data(), bitmap.size(), static_cast<off_t>(start))) {
      return MediaStatus::kIoError;
    }
    uint8_t entry[4];
    store_be32(entry, static_cast<uint32_t>(start / kSectorSize));
    if (!full_pwrite(fd_, entry, 4, static_cast<off_t>(bat_at_ + block * 4))) {
      return MediaStatus::kIoError;
    }
    // Memory follows only when all three writes have succeeded. After a failure bat_ and
    // footer_offset_ are unchanged, so the next attempt starts again at the same place.
    bat_[block] = static_cast<uint32_t>(start / kSectorSize);
    footer_offset_ = end;
    return MediaStatus::kOk;
  }

  std::string name_;
  int fd_;
  bool writable_;
  std::shared_ptr<const void> lock_;
  uint64_t sectors_ = 0;
  // Also the end of the block area in a dynamic VHD, and so the start of the next new block.
  uint64_t footer_offset_ = 0;
  bool dynamic_ = false;
  std::vector<uint8_t> footer_;
  uint64_t bat_at_ = 0;
  uint32_t block_size_ = 0;
  uint32_t sectors_per_block_ = 0;
  uint32_t bitmap_sectors_ = 0;
  // The table in host byte order, one entry per block.
  std::vector<uint32_t> bat_;
};

}  // namespace

// The size is tested first so that a short span is never read past its end. Only the cookie is
// compared; open() checks the checksum.
bool is_vhd_footer(std::span<const uint8_t> sector) {
  return sector.size() >= kSectorSize && std::memcmp(sector.data(), "conectix", 8) == 0;
}

DiskOpening open_vhd_disk(std::filesystem::path path, int fd, bool writable,
                          std::shared_ptr<const void> lock) {
  struct stat st {};
  // No disk owns the descriptor yet, so it is closed by hand here. Once the disk is built, a
  // refusal destroys it and its destructor closes the descriptor, so the caller must not close it
  // in either case.
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return Refusal{"VHD unreadable"};
  }
  auto disk = std::make_unique<VhdDisk>(std::move(path), fd, writable, std::move(lock));
  if (std::string problem = disk->open(static_cast<uint64_t>(st.st_size)); !problem.empty()) {
    return Refusal{problem};
  }
  return std::unique_ptr<Disk>(std::move(disk));
}

}  // namespace media
