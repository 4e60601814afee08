#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace faults {

// True when a report of fsck.fat -n holds nothing but its banner, its summary and the remark about
// the label field at 2Bh of a boot sector without an extended boot record.
bool only_label_remarks(const std::string& report);
// fsck.fat -n finds the image clean (the label remark excepted).
testing::AssertionResult fsck_clean(const std::filesystem::path& image);

// Every file of an image as mtools reads it: "DIR/NAME.EXT" -> content. Directories are walked
// but not listed. An image mtools cannot read gives an entry "?" with mtools' message.
std::map<std::string, std::string> image_files(const std::filesystem::path& image);

}  // namespace faults
