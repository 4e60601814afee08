/*
 * Pins the texts of both lookups, byte for byte, against literals written out a second time, so a
 * changed message or drive name has to be changed here too. Numbers outside the tables are tried
 * as well and must give no text.
 */
#include "trasko/floppy/format_messages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace trasko {
namespace {

TEST(FormatMessagesTest, EveryStatusWithItsLine) {
  struct Case {
    uint16_t status;
    std::optional<std::string> line;
  };
  // Besides all 17 known codes, the list probes the gaps: 13 and 15 inside the first one, 17 just
  // after a known code, 127 just before one and 255 past the last.
  const Case cases[] = {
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
      {13, std::nullopt},
      {15, std::nullopt},
      {16, "CRC read error"},
      {17, std::nullopt},
      {32, "Disk controller failure"},
      {64, "Seek failure"},
      {127, std::nullopt},
      {128, "Drive not ready"},
      {255, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<std::string_view> line = format_message(c.status);
    EXPECT_EQ(line.has_value(), c.line.has_value()) << c.status;
    // Presence is compared above; the texts are compared only when both exist, because
    // dereferencing an empty optional is undefined.
    if (line && c.line) {
      EXPECT_EQ(*line, *c.line) << c.status;
    }
  }
}

TEST(FormatMessagesTest, DriveNamesInCodePage437) {
  EXPECT_EQ(medium_drive_name(0), "No physical floppy or cannot identify");
  EXPECT_EQ(medium_drive_name(1), "360K 5\xAC -inch drive");
  EXPECT_EQ(medium_drive_name(2), "1.2M 5\xAC -inch drive");
  EXPECT_EQ(medium_drive_name(3), "720K 3\xAB-inch drive");
  EXPECT_EQ(medium_drive_name(4), "1.44M 3\xAB-inch drive");
  // 6 bytes before the fraction, 1 for it and 12 after it make 19; a UTF-8 fraction would make it
  // 20.
  EXPECT_EQ(medium_drive_name(1).size(), 19U);  // the fraction is one byte
  EXPECT_EQ(medium_drive_name(5), "");
  EXPECT_EQ(medium_drive_name(-1), "");
}

}  // namespace
}  // namespace trasko
