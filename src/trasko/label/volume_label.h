#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trasko {

struct Program;

// LABEL: gives the destination disk its volume label when label_pending is above 0.
void label_command(Program& program, int16_t& label_pending, std::string_view drive_and_name,
                   std::string_view source_spec, int16_t source_removable, int16_t& disk_number);

// READLABEL: the 11-byte label of the disk in the drive named by the text's first character, or ""
// when it has none or cannot be read.
std::string read_label(Program& program, std::string_view drive);
// WRITELABEL: gives the disk this label (cut to 11, blank-padded), replacing any it has.
void write_label(Program& program, std::string_view drive, std::string_view name);

}  // namespace trasko
