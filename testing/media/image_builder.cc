/*
 * Builds empty FAT12 or FAT16 volumes in memory and moves whole files between memory and disk. A
 * layout, either a fixed floppy row or a FAT16 one whose FAT size is left open, goes to
 * build_volume, which settles that size if needed and writes the boot sector and the first entries
 * of each FAT into a zeroed buffer. The FAT sizing and the build both derive the cluster count and
 * must agree on where FAT16 begins. Multi-byte fields are stored low byte first, whatever the
 * host's order.
 */
#include "testing/media/image_builder.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string>

namespace testing_media {

namespace {

void store16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void store32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The FAT sectors that hold one entry per cluster, for the smallest FAT that fits.
uint16_t fat_sectors_needed(const VolumeLayout& layout) {
  const uint32_t root_sectors = (layout.root_entries * 32u + 511) / 512;
  // A larger FAT shrinks the data area, so sizes are tried upward until one covers the clusters it
  // leaves. For 20480 sectors, 4 per cluster, 1 reserved, 2 FATs and 512 root entries, 19 sectors
  // leave 5102 clusters needing 81664 bits but hold 77824; 20 leave 5101 and hold 81920, so the
  // result is 20.
  for (uint32_t fat = 1; fat < 65536; ++fat) {
    const uint32_t data_start = layout.reserved_sectors + layout.fat_count * fat + root_sectors;
    if (data_start >= layout.total_sectors) return 0;
    const uint32_t clusters = (layout.total_sectors - data_start) / layout.sectors_per_cluster;
    const uint64_t bits = clusters < 4085 ? 12 : 16;
    // Two entries more than clusters, because entries 0 and 1 are reserved and the first cluster
    // is number 2.
    if ((clusters + 2ull) * bits <= fat * 512ull * 8) return static_cast<uint16_t>(fat);
  }
  return 0;
}

}  // namespace

VolumeLayout floppy_layout(media::FloppyType type) {
  VolumeLayout layout;
  switch (type) {
    case media::FloppyType::k360K:
      // The values go in by position, so these rows must follow the field order of VolumeLayout.
      layout = {720, 2, 1, 2, 112, 2, 0xFD, 9, 2, false};
      break;
    case media::FloppyType::k1200K:
      layout = {2400, 1, 1, 2, 224, 7, 0xF9, 15, 2, false};
      break;
    case media::FloppyType::k720K:
      layout = {1440, 2, 1, 2, 112, 3, 0xF9, 9, 2, false};
      break;
    case media::FloppyType::k1440K:
    case media::FloppyType::kNone:
      layout = {2880, 1, 1, 2, 224, 9, 0xF0, 18, 2, false};
      break;
  }
  return layout;
}

VolumeLayout fat16_layout(uint32_t total_sectors) {
  VolumeLayout layout;
  layout.total_sectors = total_sectors;
  layout.sectors_per_cluster = 4;
  layout.reserved_sectors = 1;
  layout.root_entries = 512;
  layout.media_descriptor = 0xF8;
  layout.sectors_per_track = 32;
  layout.heads = 64;
  layout.extended_boot_record = true;
  return layout;
}

std::vector<uint8_t> build_volume(const VolumeLayout& given) {
  VolumeLayout layout = given;
  if (layout.sectors_per_fat == 0) layout.sectors_per_fat = fat_sectors_needed(layout);
  std::vector<uint8_t> bytes(static_cast<size_t>(layout.total_sectors) * 512, 0);
  if (bytes.size() < 512) return bytes;
  bytes[0] = 0xEB;
  // The jump counts from the end of its two bytes: 3Ch lands at 3Eh, past the extended boot
  // record, and 2Eh lands at 30h.
  bytes[1] = layout.extended_boot_record ? 0x3C : 0x2E;
  bytes[2] = 0x90;
  const char oem[] = "TESTDISK";
  std::copy(oem, oem + 8, bytes.begin() + 3);
  store16(bytes, 0x0B, 512);
  bytes[0x0D] = layout.sectors_per_cluster;
  store16(bytes, 0x0E, layout.reserved_sectors);
  bytes[0x10] = layout.fat_count;
  store16(bytes, 0x11, layout.root_entries);
  // The 16-bit count stays zero when the total does not fit it, which sends readers to the 32-bit
  // one.
  if (layout.total_sectors < 65536) {
    store16(bytes, 0x13, static_cast<uint16_t>(layout.total_sectors));
  } else {
    store32(bytes, 0x20, layout.total_sectors);
  }
  bytes[0x15] = layout.media_descriptor;
  store16(bytes, 0x16, layout.sectors_per_fat);
  store16(bytes, 0x18, layout.sectors_per_track);
  store16(bytes, 0x1A, layout.heads);
  const uint32_t root_sectors = (layout.root_entries * 32u + 511) / 512;
  const uint32_t data_start =
      layout.reserved_sectors + layout.fat_count * layout.sectors_per_fat + root_sectors;
  // The clamp gives zero clusters when the metadata outgrows the disk, where the unsigned
  // subtraction would wrap.
  const uint32_t clusters = (layout.total_sectors - std::min(data_start, layout.total_sectors)) /
                            layout.sectors_per_cluster;
  const bool fat16 = clusters >= 4085;
  if (layout.extended_boot_record) {
    bytes[0x24] = 0x80;
    bytes[0x26] = 0x29;
    store32(bytes, 0x27, 0x12345678);
    const char label[] = "NO NAME    ";
    std::copy(label, label + 11, bytes.begin() + 0x2B);
    const char type[] = "FAT12   ";
    std::copy(type, type + 8, bytes.begin() + 0x36);
    if (fat16) bytes[0x3A] = '6';
  }
  bytes[0x1FE] = 0x55;
  bytes[0x1FF] = 0xAA;
  for (uint32_t copy = 0; copy < layout.fat_count; ++copy) {
    const size_t fat = (layout.reserved_sectors + copy * layout.sectors_per_fat) * 512ull;
    // FAT12 packs both entries into three bytes: F0 FF FF reads as FF0 and FFF. FAT16 needs a
    // fourth byte to complete entry 1.
    bytes[fat] = layout.media_descriptor;
    bytes[fat + 1] = 0xFF;
    bytes[fat + 2] = 0xFF;
    if (fat16) bytes[fat + 3] = 0xFF;
  }
  return bytes;
}

bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool write_volume(const std::filesystem::path& path, const VolumeLayout& layout) {
  return write_file(path, build_volume(layout));
}

bool write_floppy(const std::filesystem::path& path, media::FloppyType type) {
  return write_volume(path, floppy_layout(type));
}

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::string read_text(const std::filesystem::path& path) {
  // In blocks to the end: a character at a time costs seconds per MiB in a sanitizer build.
  std::ifstream in(path, std::ios::binary);
  std::string text;
  std::array<char, 64 * 1024> block;
  // The last, short block sets the fail state yet still delivers bytes, so gcount keeps the loop
  // going: 100000 bytes arrive as 65536 and 34464.
  while (in.read(block.data(), block.size()) || in.gcount() > 0) {
    text.append(block.data(), static_cast<size_t>(in.gcount()));
  }
  return text;
}

}  // namespace testing_media
