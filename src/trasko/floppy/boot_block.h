#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "trasko/floppy/media_table.h"

namespace trasko {

inline constexpr size_t kBootBlockSize = 221;
inline constexpr size_t kBootBlockOffset = 0x30;
inline constexpr size_t kBootMessageSize = 142;

// The block that every formatted disk carries at boot sector offset 30h: the 43-byte boot
// program, the 142-byte message it prints when the disk is booted, and 36 zero bytes.
const std::array<uint8_t, kBootBlockSize>& boot_block();

// Builds the boot sector of this medium into sector, which must hold zeros: the record's boot
// prefix at 00h, the boot block at 30h, 55h AAh at 1FEh.
void build_boot_sector(const MediaRecord& record, std::span<uint8_t, 512> sector);

}  // namespace trasko
