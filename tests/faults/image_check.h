#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "testing/media/fsck_check.h"

namespace faults {

// fsck.fat -n finds the image clean (the label remark excepted).
using testing_media::fsck_clean;

// Every file of an image as mtools reads it: "DIR/NAME.EXT" -> content. Directories are walked
// but not listed. An image mtools cannot read gives an entry "?" with mtools' message.
std::map<std::string, std::string> image_files(const std::filesystem::path& image);

}  // namespace faults
