/*
 * Reads the partitions of a disk from its MBR, its chain of extended boot records or its GPT.
 * read_partition_table judges sector 0 first, and a sector that does not pass as an MBR gives a
 * default table. A protective entry hands over to read_gpt; otherwise the used entries are listed
 * and the first extended one is followed by read_logicals. Faults found after that are put into
 * table.damage as text, so a caller must look there as well as at the partitions.
 */
#include "media/partition_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

namespace media {
namespace {

// Four entries of 16 bytes start here and end at 1FEh (510), where the signature begins.
constexpr size_t kMbrEntries = 0x1BE;
constexpr uint8_t kProtectiveType = 0xEE;
// No real disk holds this many logical partitions: a longer chain is treated as a loop.
constexpr size_t kMaxLogicals = 256;
// The most GPT entry bytes read (128 entries of 128 bytes is the usual table; allow far more).
constexpr uint64_t kMaxGptEntryBytes = 1u << 20;

// Put together byte by byte, so neither the host's byte order nor the alignment of p matters.
uint32_t load_le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint64_t load_le64(const uint8_t* p) { return load_le32(p) | uint64_t{load_le32(p + 4)} << 32; }

// An MBR entry as stored.
struct MbrEntry {
  uint8_t status = 0;
  uint8_t type = 0;
  uint32_t first = 0;  // relative to the sector the table lies in (or the extended partition)
  uint32_t count = 0;
};

// The bytes of an entry left out here hold cylinder, head and sector addresses; only the sector
// numbers are used.
MbrEntry mbr_entry(std::span<const uint8_t> sector, int index) {
  const uint8_t* p = sector.data() + kMbrEntries + 16 * index;
  return MbrEntry{p[0], p[4], load_le32(p + 8), load_le32(p + 12)};
}

bool ends_in_signature(std::span<const uint8_t> sector) {
  return sector[510] == 0x55 && sector[511] == 0xAA;
}

bool is_extended_type(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// Whether count sectors from first lie on a disk of limit sectors, past sector 0. Subtracting
// avoids the overflow that first + count could have: with limit 1000 and first 900, a count up to
// 100 fits.
bool inside(uint64_t first, uint64_t count, uint64_t limit) {
  return first > 0 && count > 0 && first < limit && count <= limit - first;
}

// The GPT type GUIDs as stored (the first three fields little-endian).
constexpr std::array<uint8_t, 16> kBasicDataGuid = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                                    0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
constexpr std::array<uint8_t, 16> kEfiSystemGuid = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                                    0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
constexpr std::array<uint8_t, 16> kLinuxGuid = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                                0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};

GptType gpt_type_of(const uint8_t* guid) {
  if (std::equal(kBasicDataGuid.begin(), kBasicDataGuid.end(), guid)) return GptType::kBasicData;
  if (std::equal(kEfiSystemGuid.begin(), kEfiSystemGuid.end(), guid)) return GptType::kEfiSystem;
  if (std::equal(kLinuxGuid.begin(), kLinuxGuid.end(), guid)) return GptType::kLinux;
  return GptType::kOther;
}

std::string hex_type(uint8_t type) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", type);
  return text;
}

// Each value is checked before it is used: signature, header size, header CRC, then the shape,
// place and CRC of the entry array. The scheme is set up front, so a damaged table still counts as
// GPT, with no partitions listed.
void read_gpt(Disk& disk, PartitionTable& table) {
  table.scheme = PartitionScheme::kGpt;
  const uint64_t sectors = disk.sector_count();
  std::vector<uint8_t> header(kSectorSize);
  if (sectors < 2 || disk.read(1, 1, header) != MediaStatus::kOk) {
    table.damage = "GPT header unreadable";
    return;
  }
  if (std::memcmp(header.data(), "EFI PART", 8) != 0) {
    table.damage = "protective MBR without a GPT header";
    return;
  }
  // The size says how many bytes the CRC covers, so it is bounded before that many are copied. 92
  // is where the last field read below ends (88 + 4).
  const uint32_t header_size = load_le32(&header[12]);
  if (header_size < 92 || header_size > kSectorSize) {
    table.damage = "GPT header of a bad size";
    return;
  }
  const uint32_t stored_crc = load_le32(&header[16]);
  // The stored CRC was computed with its own field as zero, so bytes 16 to 19 are cleared in a
  // copy.
  std::vector<uint8_t> zeroed(header.begin(), header.begin() + header_size);
  std::fill(zeroed.begin() + 16, zeroed.begin() + 20, 0);
  if (crc32(zeroed) != stored_crc) {
    table.damage = "GPT header CRC does not match";
    return;
  }
  const uint64_t entries_at = load_le64(&header[72]);
  const uint32_t entry_count = load_le32(&header[80]);
  const uint32_t entry_size = load_le32(&header[84]);
  const uint32_t entries_crc = load_le32(&header[88]);
  if (entry_size < 128 || entry_size % 8 != 0 || entry_count == 0 ||
      uint64_t{entry_count} * entry_size > kMaxGptEntryBytes) {
    table.damage = "GPT entry array of a bad shape";
    return;
  }
  const uint64_t bytes = uint64_t{entry_count} * entry_size;
  // Rounded up to whole sectors: with 512-byte sectors, 128 entries of 128 bytes (16384 bytes)
  // take 32, and one entry more takes 33.
  const uint64_t array_sectors = (bytes + kSectorSize - 1) / kSectorSize;
  if (!inside(entries_at, array_sectors, sectors)) {
    table.damage = "GPT entry array outside the disk";
    return;
  }
  std::vector<uint8_t> entries(array_sectors * kSectorSize);
  if (disk.read(entries_at, static_cast<uint32_t>(array_sectors), entries) != MediaStatus::kOk) {
    table.damage = "GPT entry array unreadable";
    return;
  }
  // The CRC covers the entries alone, not the rest of the last sector read.
  if (crc32(std::span<const uint8_t>(entries).first(bytes)) != entries_crc) {
    table.damage = "GPT entry array CRC does not match";
    return;
  }
  for (uint32_t i = 0; i < entry_count; ++i) {
    const uint8_t* e = entries.data() + uint64_t{i} * entry_size;
    if (std::all_of(e, e + 16, [](uint8_t b) { return b == 0; })) continue;  // unused
    const uint64_t first = load_le64(e + 32);
    const uint64_t last = load_le64(e + 40);
    // last is inclusive, hence the + 1; the order of the two is tested first because last - first
    // would wrap.
    if (last < first || !inside(first, last - first + 1, sectors)) {
      // One bad entry voids the whole list, with the entries already added.
      table.partitions.clear();
      table.damage = "GPT entry " + std::to_string(i + 1) + " lies outside the disk";
      return;
    }
    Partition p;
    // The number is the slot's place in the array, so unused slots leave gaps in the numbering.
    p.number = i + 1;
    p.first = first;
    p.count = last - first + 1;
    p.gpt_type = gpt_type_of(e);
    table.partitions.push_back(p);
  }
}

// Follows the chain of extended boot records from the extended partition at [base, base+size).
void read_logicals(Disk& disk, uint64_t base, uint64_t size, PartitionTable& table) {
  const uint64_t sectors = disk.sector_count();
  std::set<uint64_t> visited;
  std::vector<uint8_t> sector(kSectorSize);
  uint64_t ebr = base;
  // Numbers 1 to 4 belong to the slots of the MBR, even when some are empty.
  uint32_t number = 5;
  // Gathered apart and added only when the chain has ended well: a broken chain adds none, and the
  // partitions of the MBR stay listed.
  std::vector<Partition> logicals;
  while (true) {
    if (!visited.insert(ebr).second || visited.size() > kMaxLogicals) {
      table.damage = "the chain of logical partitions loops";
      return;
    }
    if (ebr >= sectors || disk.read(ebr, 1, sector) != MediaStatus::kOk ||
        !ends_in_signature(sector)) {
      table.damage = "the chain of logical partitions leaves the disk";
      return;
    }
    const MbrEntry logical = mbr_entry(sector, 0);
    const MbrEntry next = mbr_entry(sector, 1);
    if (logical.type != 0) {
      // The two entries count from different places: the partition from the boot record that holds
      // it, the link from the start of the extended partition. With base 1000, a record at 5000
      // and first 63 give a partition at 5063, while a link of 8000 leads to 9000.
      const uint64_t first = ebr + logical.first;
      if (!inside(first, logical.count, sectors) || first < base ||
          first + logical.count > base + size) {
        table.damage = "logical partition " + std::to_string(number) + " leaves the disk";
        return;
      }
      Partition p;
      p.number = number++;
      p.first = first;
      p.count = logical.count;
      p.mbr_type = logical.type;
      logicals.push_back(p);
    }
    if (next.type == 0 || !is_extended_type(next.type)) break;
    // A link of 0 passes this test and leads back to base, which is already in visited, so the
    // loop check ends it.
    if (next.first >= size) {
      table.damage = "the chain of logical partitions leaves the disk";
      return;
    }
    ebr = base + next.first;
  }
  table.partitions.insert(table.partitions.end(), logicals.begin(), logicals.end());
}

}  // namespace

bool Partition::fat_type() const {
  // Type 0 marks a partition that came from a GPT, since MBR entries of type 0 are not listed.
  if (mbr_type != 0) {
    switch (mbr_type & 0xEF) {  // the hidden forms are the same types plus 10h
      case 0x01:
      case 0x04:
      case 0x06:
      case 0x0B:
      case 0x0C:
      case 0x0E:
        return true;
      default:
        return false;
    }
  }
  return gpt_type == GptType::kBasicData || gpt_type == GptType::kEfiSystem;
}

std::string Partition::type_name() const {
  if (mbr_type == 0) {
    switch (gpt_type) {
      case GptType::kBasicData:
        return "GPT basic data";
      case GptType::kEfiSystem:
        return "EFI system";
      case GptType::kLinux:
        return "Linux";
      case GptType::kNone:
      case GptType::kOther:
        break;
    }
    return "GPT other type";
  }
  const std::string code = "(" + hex_type(mbr_type) + ")";
  const std::string hidden = (mbr_type & 0x10) != 0 && fat_type() ? "hidden " : "";
  // The hidden bit is masked only for FAT types: 16h becomes 06h and reads "hidden FAT16 (16h)",
  // while 17h stays whole and reads "type (17h)" instead of passing for 07h.
  switch (mbr_type & (fat_type() ? 0xEF : 0xFF)) {
    case 0x01:
      return hidden + "FAT12 " + code;
    case 0x04:
    case 0x06:
    case 0x0E:
      return hidden + "FAT16 " + code;
    case 0x0B:
    case 0x0C:
      return hidden + "FAT32 " + code;
    case 0x05:
    case 0x0F:
    case 0x85:
      return "extended " + code;
    case 0x07:
      return "NTFS or exFAT " + code;
    case 0x82:
      return "Linux swap " + code;
    case 0x83:
      return "Linux " + code;
    case 0x8E:
      return "Linux LVM " + code;
    case 0xEF:
      return "EFI " + code;
    default:
      return "type " + code;
  }
}

PartitionTable read_partition_table(Disk& disk) {
  PartitionTable table;
  const uint64_t sectors = disk.sector_count();
  std::vector<uint8_t> sector(kSectorSize);
  // An unreadable first sector gives the same default table as a disk without partitions; damage
  // is not set.
  if (sectors == 0 || disk.read(0, 1, sector) != MediaStatus::kOk) return table;
  if (!ends_in_signature(sector)) return table;
  std::array<MbrEntry, 4> entries;
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    entries[i] = mbr_entry(sector, i);
    const MbrEntry& e = entries[i];
    if (e.type == 0) continue;
    // A status other than 00h or 80h, or an entry off the disk, says this is no MBR (boot code of
    // a FAT volume, or random bytes). A protective entry may claim more than the disk holds.
    if (e.status != 0x00 && e.status != 0x80) return table;
    if (e.type == kProtectiveType) {
      // The GPT header lies in sector 1, so a protective entry must start there.
      if (e.first != 1) return table;
    } else if (!inside(e.first, e.count, sectors)) {
      return table;
    }
    any = true;
  }
  if (!any) return table;
  // A protective entry in any slot decides for GPT, and the other MBR entries are then not listed.
  for (const MbrEntry& e : entries) {
    if (e.type == kProtectiveType) {
      read_gpt(disk, table);
      return table;
    }
  }
  table.scheme = PartitionScheme::kMbr;
  const MbrEntry* extended = nullptr;
  for (int i = 0; i < 4; ++i) {
    const MbrEntry& e = entries[i];
    if (e.type == 0) continue;
    Partition p;
    p.number = static_cast<uint32_t>(i + 1);
    p.first = e.first;
    p.count = e.count;
    p.mbr_type = e.type;
    p.extended = is_extended_type(e.type);
    // Only the first extended partition is followed; a further one is listed without its logical
    // partitions. The pointer goes into entries, not into table.partitions, which may move its
    // elements as it grows.
    if (p.extended && extended == nullptr) extended = &entries[i];
    table.partitions.push_back(p);
  }
  if (extended != nullptr) read_logicals(disk, extended->first, extended->count, table);
  return table;
}

// CRC-32 in its reflected form. The value is inverted on entry and on return, so a result can be
// passed as crc to go on: crc32(b, crc32(a)) is the CRC of a followed by b. Empty input returns
// crc unchanged.
uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc) {
  // Built once, on the first call. Entry n is the outcome of eight single-bit steps on the byte n,
  // so the loop below needs one lookup per byte.
  static const std::array<uint32_t, 256> kTable = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (uint8_t b : bytes) crc = kTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace media
