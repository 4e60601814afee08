/*
 * Pairs the short entries of a directory with the long names before them: slots pass in directory
 * order through one LongNameReader, and visit_named_entries stops the walk at the first entry its
 * visitor accepts.
 */
#include "dos/fat/named_entries.h"

#include <optional>
#include <span>

namespace fat {

std::string NamedEntry::long_name() const {
  if (run_name) return *run_name;
  return short_name_as_long(entry.name, slot.bytes[entry_offset::kCaseFlags]);
}

std::optional<NamedEntry> NamedEntryReader::read(const DirSlot& slot) {
  switch (slot_kind(slot.bytes)) {
    case SlotKind::kLongName:
      run_.add(slot.bytes);
      return std::nullopt;
    case SlotKind::kShort:
      break;
    default:
      run_.reset();
      return std::nullopt;
  }
  NamedEntry named{slot, volume_.decode(slot.bytes), {}};
  // The run's checksum was made from the name bytes as stored, so take gets those and not the
  // decoded name.
  named.run_name = run_.take(std::span<const uint8_t>(slot.bytes).first(named.entry.name.size()));
  return named;
}

dos::Result<bool> visit_named_entries(Volume& volume, uint32_t dir,
                                      const std::function<bool(const NamedEntry&)>& visit) {
  NamedEntryReader reader(volume);
  return volume.find_slot(dir, [&](const DirSlot& slot) {
    std::optional<NamedEntry> named = reader.read(slot);
    return named && visit(*named);
  });
}

}  // namespace fat
