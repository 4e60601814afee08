/*
 * Checks the fixed boot block and the boot sector built around it for each record of the media
 * table. The program bytes and the message are spelled out again here, so a change to either
 * constant fails the test.
 */
#include "trasko/floppy/boot_block.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace trasko {
namespace {

TEST(BootBlockTest, ProgramMessageAndZeros) {
  const auto& block = boot_block();
  const std::array<uint8_t, 43> program = {
      0xFA, 0x2B, 0xC0, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0x8E, 0xD8, 0xBE, 0x5B, 0x7C, 0xB9, 0x8E,
      0x00, 0x90, 0xFC, 0xAC, 0xB4, 0x0E, 0xBB, 0x07, 0x00, 0xCD, 0x10, 0xE2, 0xF6, 0x2B, 0xC0,
      0xCD, 0x16, 0xC7, 0x06, 0x72, 0x04, 0x34, 0x12, 0xEA, 0x00, 0x00, 0xFF, 0xFF};
  EXPECT_TRUE(std::equal(program.begin(), program.end(), block.begin()));
  // The program prints 8Eh bytes from boot offset 5Bh: exactly the message.
  const std::string message(block.begin() + 43, block.begin() + 43 + kBootMessageSize);
  EXPECT_EQ(message,
            "\r\nYou cannot boot from this disk; it does\r\nnot contain the DOS system files.\r\n"
            "Replace or remove the diskette and \r\npress Enter \x11\xD9 to reboot.\r\n");
  // The block starts at sector offset 30h and the message follows 43 program bytes: 48 + 43 = 91,
  // or 5Bh.
  EXPECT_EQ(0x30 + 43, 0x5B);
  // The zero bytes start at 43 + 142 = 185.
  EXPECT_TRUE(std::all_of(block.begin() + 185, block.end(), [](uint8_t b) { return b == 0; }));
}

TEST(BootBlockTest, BootSectorOfEveryMedium) {
  for (const MediaRecord& record : media_table()) {
    // The builder writes only its own parts, so the zeros checked below must be there beforehand.
    std::array<uint8_t, 512> sector{};
    build_boot_sector(record, sector);
    EXPECT_TRUE(
        std::equal(record.boot_prefix().begin(), record.boot_prefix().end(), sector.begin()));
    // The gap between the boot prefix and the block stays zero only while the prefix is at most 32
    // bytes long.
    EXPECT_TRUE(std::all_of(sector.begin() + 0x20, sector.begin() + 0x30,
                            [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(boot_block().begin(), boot_block().end(), sector.begin() + 0x30));
    // 30h + 221 is 10Dh, the first byte after the block.
    EXPECT_TRUE(std::all_of(sector.begin() + 0x10D, sector.begin() + 0x1FE,
                            [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(sector[0x1FE], 0x55);
    EXPECT_EQ(sector[0x1FF], 0xAA);
  }
}

}  // namespace
}  // namespace trasko
