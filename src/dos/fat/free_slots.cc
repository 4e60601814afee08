#include "dos/fat/free_slots.h"

#include <array>
#include <cstring>

namespace fat {

namespace {

// The most entries a directory may hold: its entries are numbered in 16 bits.
constexpr uint64_t kMaxDirectoryEntries = 65536;

// Makes the slot at index n of the directory (if it has one) its end mark.
dos::Status mark_end(Volume& volume, const std::vector<uint64_t>& sectors, uint64_t capacity,
                     uint64_t n) {
  if (n >= capacity) return dos::Status::Ok();
  const EntryPos pos{sectors[n / kEntriesPerSector], static_cast<uint32_t>(n % kEntriesPerSector)};
  std::array<uint8_t, 512> data{};
  if (dos::Status s = volume.read_sector(pos.sector, data); !s) return s;
  std::array<uint8_t, kEntrySize> slot{};
  std::memcpy(slot.data(), data.data() + pos.index * kEntrySize, kEntrySize);
  if (slot[0] == kEndOfDirectory) return dos::Status::Ok();
  slot[0] = kEndOfDirectory;
  return volume.write_slot(pos, slot);
}

// Gives the chain that ends at last this many more zeroed clusters; on a failure the chain ends
// at last again and what was taken is free.
dos::Result<std::vector<uint32_t>> grow(Volume& volume, uint32_t last, uint64_t clusters) {
  std::vector<uint32_t> added;
  const auto undo = [&] {
    (void)volume.fat().set(last, volume.fat().end_mark());
    for (uint32_t cluster : added) (void)volume.fat().set(cluster, 0);
  };
  const std::array<uint8_t, 512> zero{};
  const BootParameters& params = volume.params();
  for (uint64_t n = 0; n < clusters; ++n) {
    auto cluster = volume.allocate_after(added.empty() ? last : added.back());
    if (!cluster) {
      undo();
      return cluster.error();
    }
    added.push_back(*cluster);
    // Zeroed before the entries land in it: the directory ends where the run does.
    const uint64_t first = params.cluster_sector(*cluster);
    for (uint32_t i = 0; i < params.sectors_per_cluster; ++i) {
      if (dos::Status s = volume.write_sector(first + i, zero); !s) {
        undo();
        return s.error();
      }
    }
  }
  return added;
}

}  // namespace

dos::Result<std::vector<EntryPos>> find_free_slots(Volume& volume, uint32_t dir, size_t count) {
  auto sectors = volume.directory_sectors(dir);
  if (!sectors) return sectors.error();
  const BootParameters& params = volume.params();
  const bool fixed_root = dir == 0 && params.type != FatType::kFat32;
  const uint64_t capacity =
      fixed_root ? params.root_entries : sectors->size() * uint64_t{kEntriesPerSector};
  std::vector<EntryPos> run;
  bool past_end = false;
  std::array<uint8_t, 512> data{};
  uint64_t seen = 0;
  for (size_t s = 0; s < sectors->size() && seen < capacity; ++s) {
    if (dos::Status st = volume.read_sector((*sectors)[s], data); !st) return st.error();
    for (uint32_t i = 0; i < kEntriesPerSector && seen < capacity; ++i, ++seen) {
      const uint8_t first = data[i * kEntrySize];
      // Everything from the end mark on is free, whatever it holds.
      if (first == kEndOfDirectory) past_end = true;
      if (!past_end && first != kDeletedMark) {
        run.clear();
        continue;
      }
      run.push_back({(*sectors)[s], i});
      if (run.size() < count) continue;
      if (past_end) {
        if (dos::Status st = mark_end(volume, *sectors, capacity, seen + 1); !st) {
          return st.error();
        }
      }
      return run;
    }
  }
  if (fixed_root) return dos::DosError::kAccessDenied;
  // The run goes on from the free slots at the end into the clusters added.
  const uint64_t per_cluster = uint64_t{params.sectors_per_cluster} * kEntriesPerSector;
  const uint64_t missing = count - run.size();
  const uint64_t clusters = (missing + per_cluster - 1) / per_cluster;
  if (capacity + clusters * per_cluster > kMaxDirectoryEntries) return dos::DosError::kAccessDenied;
  auto chain = volume.fat().chain(dir == 0 ? params.root_cluster : dir);
  if (!chain) return chain.error();
  if (chain->empty()) return dos::DosError::kCriticalError;
  auto added = grow(volume, chain->back(), clusters);
  if (!added) return added.error();
  for (uint32_t cluster : *added) {
    const uint64_t first = params.cluster_sector(cluster);
    for (uint32_t i = 0; i < params.sectors_per_cluster; ++i) {
      for (uint32_t n = 0; n < kEntriesPerSector && run.size() < count; ++n) {
        run.push_back({first + i, n});
      }
    }
  }
  return run;
}

}  // namespace fat
