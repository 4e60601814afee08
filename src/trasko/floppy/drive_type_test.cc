#include "trasko/floppy/drive_type.h"

#include <gtest/gtest.h>

#include <span>

namespace trasko {
namespace {

// A BIOS that answers 08h and 15h as the test sets them and offers nothing else.
class AnsweringBios final : public bios::DisketteBios {
 public:
  bios::DriveParameters parameters;
  bios::DiskTypeAnswer disk_type;
  int disk_type_calls = 0;

  void reset(uint8_t) override {}
  uint8_t write_sectors(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
                        std::span<const uint8_t>) override {
    return bios::kStatusBadCommand;
  }
  uint8_t verify_track(uint8_t, uint8_t, uint8_t, uint8_t,
                       std::span<const bios::AddressField>) override {
    return bios::kStatusBadCommand;
  }
  uint8_t format_track(uint8_t, uint8_t, uint8_t, uint8_t,
                       std::span<const bios::AddressField>) override {
    return bios::kStatusBadCommand;
  }
  bios::DriveParameters get_drive_parameters(uint8_t) override { return parameters; }
  bios::DiskTypeAnswer get_disk_type(uint8_t) override {
    ++disk_type_calls;
    return disk_type;
  }
  uint8_t set_dasd_type(uint8_t, uint8_t) override { return bios::kStatusBadCommand; }
  uint8_t set_media_type(uint8_t, uint8_t, uint8_t) override { return bios::kStatusBadCommand; }
  bios::DisketteParameterTable& parameter_table() override { return table_; }

 private:
  bios::DisketteParameterTable table_{};
};

TEST(DriveTypeTest, FromFunction08h) {
  struct Case {
    uint8_t bl;
    uint16_t cx;
    uint16_t type;
  };
  const Case cases[] = {
      {4, 0x4F12, 4}, {1, 0x2709, 1}, {3, 0x4F09, 3},  // BL as the BIOS reports it
      {7, 0x4F12, 7},                                  // a higher type is passed on
      {2, 0x4F12, 2},                                  // BL wins over the geometry
      {4, 0x0000, 0},                                  // CX 0: no drive
      {0, 0x4F12, 4}, {0, 0x4F09, 3}, {0, 0x4F0F, 2},  // no BL: the geometry decides
      {0, 0x2709, 1}, {0, 0x4F08, 0}, {0, 0x4F24, 0},  // 2.88M and others: unknown
  };
  for (const Case& c : cases) {
    AnsweringBios bios;
    bios.parameters = bios::DriveParameters{false, 0, c.bl, c.cx};
    EXPECT_EQ(detect_drive_type(bios, 0), c.type) << int(c.bl) << " " << std::hex << c.cx;
    EXPECT_EQ(bios.disk_type_calls, 0);
  }
}

TEST(DriveTypeTest, FromFunction15hWhenThereIsNo08h) {
  struct Case {
    bool carry;
    uint8_t ah;
    uint16_t type;
  };
  const Case cases[] = {
      {false, 0, 0},  // no drive
      {false, 1, 1},  // no change line: 360K
      {false, 2, 2},  // change line: 1.2M
      {true, 1, 1},   // no 15h either: every drive is 360K
      {true, bios::kStatusNotReady, 1},
  };
  for (const Case& c : cases) {
    AnsweringBios bios;
    bios.parameters = bios::DriveParameters{true, bios::kStatusBadCommand, 4, 0x4F12};
    bios.disk_type = bios::DiskTypeAnswer{c.carry, c.ah};
    EXPECT_EQ(detect_drive_type(bios, 0), c.type) << c.carry << " " << int(c.ah);
    EXPECT_EQ(bios.disk_type_calls, 1);
  }
}

}  // namespace
}  // namespace trasko
