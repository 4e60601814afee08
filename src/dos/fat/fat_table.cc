#include "dos/fat/fat_table.h"

#include <utility>

namespace fat {

FatTable::FatTable(FatType type, uint32_t max_cluster, std::vector<uint8_t> bytes)
    : type_(type), max_cluster_(max_cluster), bytes_(std::move(bytes)) {}

uint32_t FatTable::get(uint32_t n) const {
  if (type_ == FatType::kFat12) {
    const size_t at = n + n / 2;
    const uint32_t low = bytes_[at];
    const uint32_t high = bytes_[at + 1];
    const uint32_t pair = low | (high << 8);
    return (n & 1) ? pair >> 4 : pair & 0xFFF;
  }
  const size_t at = static_cast<size_t>(n) * 2;
  return static_cast<uint32_t>(bytes_[at] | (bytes_[at + 1] << 8));
}

void FatTable::set(uint32_t n, uint32_t value) {
  if (type_ == FatType::kFat12) {
    const size_t at = n + n / 2;
    value &= 0xFFF;
    if (n & 1) {
      bytes_[at] = static_cast<uint8_t>((bytes_[at] & 0x0F) | ((value & 0x0F) << 4));
      bytes_[at + 1] = static_cast<uint8_t>(value >> 4);
    } else {
      bytes_[at] = static_cast<uint8_t>(value);
      bytes_[at + 1] = static_cast<uint8_t>((bytes_[at + 1] & 0xF0) | (value >> 8));
    }
    dirty_.insert(static_cast<uint32_t>(at / 512));
    dirty_.insert(static_cast<uint32_t>((at + 1) / 512));
    return;
  }
  const size_t at = static_cast<size_t>(n) * 2;
  bytes_[at] = static_cast<uint8_t>(value);
  bytes_[at + 1] = static_cast<uint8_t>(value >> 8);
  dirty_.insert(static_cast<uint32_t>(at / 512));
}

bool FatTable::is_end(uint32_t value) const {
  return type_ == FatType::kFat12 ? value >= 0xFF8 : value >= 0xFFF8;
}

dos::Result<std::vector<uint32_t>> FatTable::chain(uint32_t first) const {
  std::vector<uint32_t> clusters;
  if (first == 0) return clusters;
  uint32_t current = first;
  while (true) {
    if (!is_cluster(current)) return dos::DosError::kCriticalError;
    // A chain longer than the disk has clusters must pass some cluster twice.
    if (clusters.size() >= max_cluster_ - 1) return dos::DosError::kCriticalError;
    clusters.push_back(current);
    const uint32_t next = get(current);
    if (is_end(next)) return clusters;
    current = next;
  }
}

uint32_t FatTable::free_count() const {
  uint32_t count = 0;
  for (uint32_t n = 2; n <= max_cluster_; ++n) count += get(n) == 0 ? 1 : 0;
  return count;
}

uint32_t FatTable::find_free(uint32_t hint) const {
  const uint32_t clusters = max_cluster_ - 1;
  uint32_t n = is_cluster(hint) ? hint : 1;
  for (uint32_t step = 0; step < clusters; ++step) {
    n = n >= max_cluster_ ? 2 : n + 1;
    if (get(n) == 0) return n;
  }
  return 0;
}

std::set<uint32_t> FatTable::take_dirty_sectors() { return std::exchange(dirty_, {}); }

std::span<const uint8_t> FatTable::sector(uint32_t index) const {
  return std::span<const uint8_t>(bytes_).subspan(static_cast<size_t>(index) * 512, 512);
}

}  // namespace fat
