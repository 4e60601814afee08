#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "media/floppy_type.h"

namespace testing_media {

// The layout of an empty FAT volume to build.
struct VolumeLayout {
  uint32_t total_sectors = 0;
  uint8_t sectors_per_cluster = 1;
  uint16_t reserved_sectors = 1;
  uint8_t fat_count = 2;
  uint16_t root_entries = 224;
  uint16_t sectors_per_fat = 0;  // 0: the least that holds every cluster
  uint8_t media_descriptor = 0xF8;
  uint16_t sectors_per_track = 18;
  uint16_t heads = 2;
  // The boot sector the program formats has its boot program at 30h and no extended boot record;
  // mkfs.fat and mformat write one at 24h with a serial number and "NO NAME    ".
  bool extended_boot_record = false;
};

// The layout of a standard floppy medium (360K, 1.2M, 720K, 1.44M).
VolumeLayout floppy_layout(media::FloppyType type);
// A FAT16 volume of this many sectors (at least about 8.5 MB so that it is FAT16).
VolumeLayout fat16_layout(uint32_t total_sectors);

// The bytes of an empty formatted volume: boot sector, FATs (media byte and end mark in entries
// 0 and 1), an empty root directory and zeroed data sectors.
std::vector<uint8_t> build_volume(const VolumeLayout& layout);
// Writes build_volume(layout) to this file, replacing it. False when the file cannot be written.
bool write_volume(const std::filesystem::path& path, const VolumeLayout& layout);
bool write_floppy(const std::filesystem::path& path, media::FloppyType type);

// The whole content of a file (empty when it cannot be read).
std::vector<uint8_t> read_file(const std::filesystem::path& path);
// The same as text, read to its end (so also a file whose size is not known ahead, as in /proc).
std::string read_text(const std::filesystem::path& path);
bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace testing_media
