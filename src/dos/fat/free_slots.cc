#include "dos/fat/free_slots.h"

#include <array>
#include <cstring>
#include <optional>

#include "dos/fat/directory_index.h"

namespace fat {

namespace {

// The most entries a directory may hold: its entries are numbered in 16 bits.
constexpr uint64_t kMaxDirectoryEntries = 65536;

// Sets the first byte of the slot at index n of the directory: it becomes the end mark, or a
// deleted (free) slot.
dos::Status set_first_byte(Volume& volume, const std::vector<uint64_t>& sectors, uint64_t n,
                           uint8_t mark) {
  const EntryPos pos{sectors[n / kEntriesPerSector], static_cast<uint32_t>(n % kEntriesPerSector)};
  std::array<uint8_t, 512> data{};
  if (dos::Status s = volume.read_sector(pos.sector, data); !s) return s;
  std::array<uint8_t, kEntrySize> slot{};
  std::memcpy(slot.data(), data.data() + pos.index * kEntrySize, kEntrySize);
  if (slot[0] == mark) return dos::Status::Ok();
  slot[0] = mark;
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

// What a pass over a directory found: a run of free slots long enough, else the free slots at its
// end and where its end mark is.
struct Pass {
  std::optional<std::vector<EntryPos>> run;
  std::vector<EntryPos> tail;
  std::optional<uint64_t> end_at;
};

// Looks for count free slots one after another, inside one sector when one_sector; a run found
// past the end mark has the slots passed over before it made deleted ones and the slot after it
// the end mark.
// The pass starts at sector start (DirectoryIndex::first_sector_to_search).
dos::Result<Pass> pass_over(Volume& volume, const std::vector<uint64_t>& sectors, uint64_t capacity,
                            size_t count, bool one_sector, size_t start) {
  Pass pass;
  std::vector<EntryPos>& run = pass.tail;
  uint64_t run_start = 0;
  std::array<uint8_t, 512> data{};
  uint64_t seen = uint64_t{start} * kEntriesPerSector;
  for (size_t s = start; s < sectors.size() && seen < capacity; ++s) {
    if (dos::Status st = volume.read_sector(sectors[s], data); !st) return st.error();
    if (one_sector) run.clear();
    for (uint32_t i = 0; i < kEntriesPerSector && seen < capacity; ++i, ++seen) {
      const uint8_t first = data[i * kEntrySize];
      // Everything from the end mark on is free, whatever it holds.
      if (first == kEndOfDirectory && !pass.end_at) pass.end_at = seen;
      if (!pass.end_at && first != kDeletedMark) {
        run.clear();
        continue;
      }
      if (run.empty()) run_start = seen;
      run.push_back({sectors[s], i});
      if (run.size() < count) continue;
      if (pass.end_at) {
        for (uint64_t n = *pass.end_at; n < run_start; ++n) {
          if (dos::Status st = set_first_byte(volume, sectors, n, kDeletedMark); !st) {
            return st.error();
          }
        }
        if (seen + 1 < capacity) {
          if (dos::Status st = set_first_byte(volume, sectors, seen + 1, kEndOfDirectory); !st) {
            return st.error();
          }
        }
      }
      pass.run = std::move(run);
      return pass;
    }
  }
  return pass;
}

}  // namespace

dos::Result<std::vector<EntryPos>> find_free_slots(Volume& volume, uint32_t dir, size_t count) {
  auto sectors = volume.directory_sectors(dir);
  if (!sectors) return sectors.error();
  const BootParameters& params = volume.params();
  const bool fixed_root = dir == 0 && params.type != FatType::kFat32;
  const uint64_t capacity =
      fixed_root ? params.root_entries : sectors->size() * uint64_t{kEntriesPerSector};
  // A run that fits in one sector is kept in one, so that it reaches the disk with its entry in
  // a single write: a kill never leaves a part of it behind. A fixed root, which cannot grow,
  // takes one across sectors rather than none.
  const bool within_sector = count <= kEntriesPerSector;
  // The sectors where no such run can begin are passed over unread.
  const DirectoryIndex* index = volume.name_index(dir);
  const auto start = [&](bool one_sector) {
    return index != nullptr ? index->first_sector_to_search(count, one_sector) : 0;
  };
  auto pass = pass_over(volume, *sectors, capacity, count, within_sector, start(within_sector));
  if (!pass) return pass.error();
  if (!pass->run && fixed_root && within_sector) {
    pass = pass_over(volume, *sectors, capacity, count, false, start(false));
    if (!pass) return pass.error();
  }
  if (pass->run) return std::move(*pass->run);
  if (fixed_root) return dos::DosError::kAccessDenied;
  std::vector<EntryPos> run = std::move(pass->tail);
  if (within_sector) {
    // The run goes into the first sector added; the free slots left at the end stay free.
    run.clear();
    for (uint64_t n = pass->end_at.value_or(capacity); n < capacity; ++n) {
      if (dos::Status st = set_first_byte(volume, *sectors, n, kDeletedMark); !st) {
        return st.error();
      }
    }
  }
  // Else the run goes on from the free slots at the end into the clusters added.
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
