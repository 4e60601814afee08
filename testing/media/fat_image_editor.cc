/*
 * Derives the volume's geometry from the boot sector once, at construction, and works from those
 * sector numbers afterwards. A path is resolved from the root: the sectors of a directory are
 * listed, a short name is matched, and the entry's first cluster becomes the next directory.
 * Subdirectory sectors come from the FAT chain, so earlier FAT edits change what later lookups
 * see. All edits go straight into the caller's vector, which must outlive the editor.
 */
#include "testing/media/fat_image_editor.h"

#include <algorithm>
#include <cstring>

namespace testing_media {

namespace {

uint32_t load16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
uint32_t load32(const std::vector<uint8_t>& b, size_t at) {
  return load16(b, at) | (load16(b, at + 2) << 16);
}

// "X.TXT" in the 11-byte form.
std::string packed(const std::string& name) {
  // Case is kept and long parts are cut to 8 and 3 characters; "X.TXT" becomes X, seven blanks,
  // TXT.
  std::string out(11, ' ');
  const size_t dot = name.find('.');
  const std::string base = name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  std::copy(base.begin(), base.begin() + std::min<size_t>(base.size(), 8), out.begin());
  std::copy(ext.begin(), ext.begin() + std::min<size_t>(ext.size(), 3), out.begin() + 8);
  return out;
}

}  // namespace

FatImageEditor::FatImageEditor(std::vector<uint8_t>& bytes) : bytes_(bytes) {
  sectors_per_cluster_ = bytes[0x0D];
  fat_start_ = load16(bytes, 0x0E);
  fat_count_ = bytes[0x10];
  const uint32_t root_entries = load16(bytes, 0x11);
  uint32_t total = load16(bytes, 0x13);
  // A volume of 65536 sectors or more leaves the 16-bit count zero and uses the 32-bit one.
  if (total == 0) total = load32(bytes, 0x20);
  sectors_per_fat_ = load16(bytes, 0x16);
  // A 1.44M floppy with 9 sectors per FAT has its root at 1 + 2 * 9 = 19, 14 root sectors, and
  // data from 33. That leaves 2847 clusters, numbered 2 to 2848.
  root_start_ = fat_start_ + fat_count_ * sectors_per_fat_;
  root_sectors_ = (root_entries * 32 + 511) / 512;
  data_start_ = root_start_ + root_sectors_;
  const uint32_t clusters = (total - data_start_) / sectors_per_cluster_;
  max_cluster_ = clusters + 1;
  fat12_ = clusters < 4085;
}

// Cluster numbers start at 2, so cluster must be at least 2 or the subtraction wraps.
size_t FatImageEditor::cluster_offset(uint32_t cluster) const {
  return (data_start_ + size_t{cluster - 2} * sectors_per_cluster_) * 512;
}

// Reads the first FAT copy only. Two 12-bit entries share three bytes: entry 2 is the low 12 bits
// of the pair at byte 3, entry 3 the high 12 bits of the pair at byte 4.
uint32_t FatImageEditor::fat(uint32_t n) const {
  const size_t base = size_t{fat_start_} * 512;
  if (fat12_) {
    const size_t at = base + n + n / 2;
    const uint32_t pair = load16(bytes_, at);
    return (n & 1) ? pair >> 4 : pair & 0xFFF;
  }
  return load16(bytes_, base + size_t{n} * 2);
}

void FatImageEditor::set_fat(uint32_t n, uint32_t value) {
  for (uint32_t copy = 0; copy < fat_count_; ++copy) {
    const size_t base = (size_t{fat_start_} + size_t{copy} * sectors_per_fat_) * 512;
    if (fat12_) {
      const size_t at = base + n + n / 2;
      // The nibble of the neighbouring entry must survive. Setting entry 3 to 0xABC puts C in the
      // high half of byte 4 and 0xAB in byte 5.
      if (n & 1) {
        bytes_[at] = static_cast<uint8_t>((bytes_[at] & 0x0F) | ((value & 0x0F) << 4));
        bytes_[at + 1] = static_cast<uint8_t>(value >> 4);
      } else {
        bytes_[at] = static_cast<uint8_t>(value);
        bytes_[at + 1] = static_cast<uint8_t>((bytes_[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
      }
    } else {
      bytes_[base + size_t{n} * 2] = static_cast<uint8_t>(value);
      bytes_[base + size_t{n} * 2 + 1] = static_cast<uint8_t>(value >> 8);
    }
  }
}

std::vector<uint32_t> FatImageEditor::chain(uint32_t first) const {
  std::vector<uint32_t> out;
  const uint32_t end = fat12_ ? 0xFF8 : 0xFFF8;
  // A free, reserved or out-of-range link ends the walk, and the size limit stops a chain that
  // loops back on itself.
  for (uint32_t n = first; n >= 2 && n <= max_cluster_ && out.size() < max_cluster_; n = fat(n)) {
    out.push_back(n);
    if (fat(n) >= end) break;
  }
  return out;
}

std::vector<uint8_t> FatImageEditor::cluster_bytes(uint32_t cluster) const {
  const size_t at = cluster_offset(cluster);
  return std::vector<uint8_t>(bytes_.begin() + at,
                              bytes_.begin() + at + size_t{sectors_per_cluster_} * 512);
}

std::vector<size_t> FatImageEditor::directory_sectors(uint32_t dir_cluster) const {
  std::vector<size_t> sectors;
  if (dir_cluster == 0) {
    // The root has its own fixed area before the data clusters and no FAT chain.
    for (uint32_t i = 0; i < root_sectors_; ++i) sectors.push_back((root_start_ + i) * size_t{512});
    return sectors;
  }
  for (uint32_t cluster : chain(dir_cluster)) {
    for (uint32_t i = 0; i < sectors_per_cluster_; ++i) {
      sectors.push_back(cluster_offset(cluster) + i * size_t{512});
    }
  }
  return sectors;
}

uint32_t FatImageEditor::cluster_of(const std::vector<std::string>& path) const {
  uint32_t dir = 0;
  for (const std::string& name : path) {
    const std::string wanted = packed(name);
    bool found = false;
    // The sector list is built once before the loop, so changing dir on a match does not disturb
    // it.
    for (size_t sector : directory_sectors(dir)) {
      for (size_t at = sector; at < sector + 512 && !found; at += 32) {
        // Skips never used, deleted and long-name slots; an unused slot does not end the search.
        if (bytes_[at] == 0 || bytes_[at] == 0xE5 || (bytes_[at + 11] & 0x3F) == 0x0F) continue;
        if (std::memcmp(bytes_.data() + at, wanted.data(), 11) != 0) continue;
        dir = load16(bytes_, at + 26);
        found = true;
      }
      if (found) break;
    }
    if (!found) return 0xFFFFFFFF;
  }
  return dir;
}

// Neither allocates the cluster nor extends the directory, and does not look for a duplicate name.
// name11 must hold at least 11 characters.
bool FatImageEditor::add_entry(uint32_t dir_cluster, const std::string& name11, uint8_t attribute,
                               uint32_t cluster, uint32_t size) {
  for (size_t sector : directory_sectors(dir_cluster)) {
    for (size_t at = sector; at < sector + 512; at += 32) {
      if (bytes_[at] != 0 && bytes_[at] != 0xE5) continue;
      // Clears what a deleted entry left in the fields not set below.
      std::fill(bytes_.begin() + at, bytes_.begin() + at + 32, 0);
      std::copy(name11.begin(), name11.begin() + 11, bytes_.begin() + at);
      bytes_[at + 11] = attribute;
      bytes_[at + 24] = 0x21;  // 1980-01-01
      bytes_[at + 26] = static_cast<uint8_t>(cluster);
      bytes_[at + 27] = static_cast<uint8_t>(cluster >> 8);
      for (int i = 0; i < 4; ++i) bytes_[at + 28 + i] = static_cast<uint8_t>(size >> (8 * i));
      return true;
    }
  }
  return false;
}

}  // namespace testing_media
