#include "dos/fat/named_entries.h"

#include <optional>
#include <span>

#include "dos/fat/long_name.h"

namespace fat {

std::string NamedEntry::long_name() const {
  if (run_name) return *run_name;
  return short_name_as_long(entry.name, slot.bytes[entry_offset::kCaseFlags]);
}

dos::Result<bool> visit_named_entries(Volume& volume, uint32_t dir,
                                      const std::function<bool(const NamedEntry&)>& visit) {
  LongNameReader run;
  return volume.find_slot(dir, [&](const DirSlot& slot) {
    switch (slot_kind(slot.bytes)) {
      case SlotKind::kLongName:
        run.add(slot.bytes);
        return false;
      case SlotKind::kShort:
        break;
      default:
        run.reset();
        return false;
    }
    NamedEntry named{slot, volume.decode(slot.bytes), {}};
    named.run_name = run.take(std::span<const uint8_t>(slot.bytes).first(named.entry.name.size()));
    return visit(named);
  });
}

}  // namespace fat
