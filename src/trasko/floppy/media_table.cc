#include "trasko/floppy/media_table.h"

namespace trasko {

namespace {

// format gap, cylinders, root sectors; then the boot sector's first 32 bytes: EBh 2Eh 90h (a jump
// to the boot program at 30h), "KORVANEL", bytes per sector, sectors per cluster, reserved sectors,
// FATs, root entries, total sectors, media descriptor, sectors per FAT, sectors per track, heads,
// hidden sectors.
constexpr std::array<MediaRecord, 4> kMediaTable = {{
    {{0x50, 40,   7,                                                   // 360K
      0xEB, 0x2E, 0x90, 'K',  'O',  'R', 'V',  'A',  'N',  'E',  'L',  //
      0x00, 0x02, 2,    0x01, 0x00, 2,   112,  0x00, 0xD0, 0x02,       //
      0xFD, 2,    0x00, 9,    0x00, 2,   0x00, 0x00, 0x00, 0x00, 0x00}},
    {{0x54, 80,   14,                                                  // 1.2M
      0xEB, 0x2E, 0x90, 'K',  'O',  'R', 'V',  'A',  'N',  'E',  'L',  //
      0x00, 0x02, 1,    0x01, 0x00, 2,   224,  0x00, 0x60, 0x09,       //
      0xF9, 7,    0x00, 15,   0x00, 2,   0x00, 0x00, 0x00, 0x00, 0x00}},
    {{0x50, 80,   7,                                                   // 720K
      0xEB, 0x2E, 0x90, 'K',  'O',  'R', 'V',  'A',  'N',  'E',  'L',  //
      0x00, 0x02, 2,    0x01, 0x00, 2,   112,  0x00, 0xA0, 0x05,       //
      0xF9, 3,    0x00, 9,    0x00, 2,   0x00, 0x00, 0x00, 0x00, 0x00}},
    {{0x6C, 80,   14,                                                  // 1.44M
      0xEB, 0x2E, 0x90, 'K',  'O',  'R', 'V',  'A',  'N',  'E',  'L',  //
      0x00, 0x02, 1,    0x01, 0x00, 2,   224,  0x00, 0x40, 0x0B,       //
      0xF0, 9,    0x00, 18,   0x00, 2,   0x00, 0x00, 0x00, 0x00, 0x00}},
}};

}  // namespace

const std::array<MediaRecord, 4>& media_table() { return kMediaTable; }

const MediaRecord& media_record(Medium medium) { return kMediaTable[static_cast<size_t>(medium)]; }

}  // namespace trasko
