/*
 * Turns the numbers of FORMAT into text: a drive index selects directly from an array, a status is
 * searched for in a list of pairs. Both tables hold string literals, so the returned views stay
 * valid for the whole run. A number without an entry gives an empty view or nullopt.
 */
#include "trasko/floppy/format_messages.h"

#include <array>
#include <utility>

namespace trasko {

namespace {

constexpr std::array<std::string_view, 5> kDriveNames = {
    "No physical floppy or cannot identify", "360K 5\xAC -inch drive", "1.2M 5\xAC -inch drive",
    "720K 3\xAB-inch drive", "1.44M 3\xAB-inch drive"};

// The codes have gaps, such as 13 to 15, so each is stored beside its text instead of serving as
// an index.
constexpr std::array<std::pair<uint16_t, std::string_view>, 17> kMessages = {{
    {0, "Format Complete..."},
    {1, "Invalid disk parameters"},
    {2, "Address mark not found"},
    {3, "Write protect error"},
    {4, "Requested sector not found"},
    {5, "Can't locate drive"},
    {6, "Disk change line is active"},
    {7, "Invalid Drive Size specified"},
    {8, "DMA Overrun"},
    {9, "DMA boundary error"},
    {10, "Track zero bad"},
    {11, "bytes were marked as being unusable"},
    {12, "Media type not found"},
    {16, "CRC read error"},
    {32, "Disk controller failure"},
    {64, "Seek failure"},
    {128, "Drive not ready"},
}};

}  // namespace

std::string_view medium_drive_name(int index) {
  // The size is cast to int so that the comparison stays signed; index -1 is refused before it
  // could become a huge size_t.
  return index >= 0 && index < static_cast<int>(kDriveNames.size())
             ? kDriveNames[static_cast<size_t>(index)]
             : std::string_view();
}

std::optional<std::string_view> format_message(uint16_t status) {
  for (const auto& [code, text] : kMessages) {
    if (code == status) return text;
  }
  return std::nullopt;
}

}  // namespace trasko
