/*
 * Turns the name of a floppy drive type into its FloppyType by looking it up in a table, ignoring
 * case.
 */
#include "media/floppy_type.h"

#include <array>
#include <utility>

#include "base/ascii.h"

namespace media {

std::optional<FloppyType> parse_floppy_type(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, FloppyType>, 5> kNames = {{
      {"360K", FloppyType::k360K},
      {"1.2M", FloppyType::k1200K},
      {"720K", FloppyType::k720K},
      {"1.44M", FloppyType::k1440K},
      {"NONE", FloppyType::kNone},
  }};
  for (const auto& [name, type] : kNames) {
    // Equal lengths keep text[i] in range below and stop "1.44" from passing for "1.44M".
    if (name.size() != text.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      same = base::ascii_upper(text[i]) == name[i];
    }
    if (same) return type;
  }
  return std::nullopt;
}

}  // namespace media
