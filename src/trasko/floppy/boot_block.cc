#include "trasko/floppy/boot_block.h"

#include <algorithm>
#include <string_view>

namespace trasko {

namespace {

// CLI; SS = DS = 0, SP = 7C00h; write the 142 bytes at 0000:7C5Bh with INT 10h teletype; wait for
// a key (INT 16h); set the warm-boot flag 1234h at 0040:0072h; jump to FFFF:0000h.
constexpr std::array<uint8_t, 43> kBootProgram = {
    0xFA, 0x2B, 0xC0, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0x8E, 0xD8, 0xBE, 0x5B, 0x7C, 0xB9, 0x8E,
    0x00, 0x90, 0xFC, 0xAC, 0xB4, 0x0E, 0xBB, 0x07, 0x00, 0xCD, 0x10, 0xE2, 0xF6, 0x2B, 0xC0,
    0xCD, 0x16, 0xC7, 0x06, 0x72, 0x04, 0x34, 0x12, 0xEA, 0x00, 0x00, 0xFF, 0xFF};

// 11h D9h draw the Enter key in code page 437.
constexpr std::string_view kBootMessage =
    "\r\nYou cannot boot from this disk; it does\r\n"
    "not contain the DOS system files.\r\n"
    "Replace or remove the diskette and \r\n"
    "press Enter \x11\xD9 to reboot.\r\n";
static_assert(kBootMessage.size() == kBootMessageSize);
static_assert(kBootProgram.size() + kBootMessageSize + 36 == kBootBlockSize);

constexpr std::array<uint8_t, kBootBlockSize> make_boot_block() {
  std::array<uint8_t, kBootBlockSize> block{};
  size_t at = 0;
  for (uint8_t byte : kBootProgram) block[at++] = byte;
  for (char c : kBootMessage) block[at++] = static_cast<uint8_t>(c);
  return block;  // the last 36 bytes stay zero
}

constexpr std::array<uint8_t, kBootBlockSize> kBootBlock = make_boot_block();

}  // namespace

const std::array<uint8_t, kBootBlockSize>& boot_block() { return kBootBlock; }

void build_boot_sector(const MediaRecord& record, std::span<uint8_t, 512> sector) {
  sector[0x1FE] = 0x55;
  sector[0x1FF] = 0xAA;
  std::ranges::copy(record.boot_prefix(), sector.begin());
  std::ranges::copy(kBootBlock, sector.begin() + kBootBlockOffset);
}

}  // namespace trasko
