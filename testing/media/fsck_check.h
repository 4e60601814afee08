#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/media/host_tools.h"

namespace testing_media {

// Whether a run of fsck.fat -n finds a disk sound. A disk that trasko formats carries its boot
// program at 30h and no extended boot record, yet dosfstools 4.2 reads a label at 2Bh and calls it
// not valid, or different from the root directory's label, and exits 1 for that alone. So: exit 0,
// or exit 1 with such a remark; either way the report holds nothing but the banner, blank lines,
// the label remarks with the fix fsck.fat would make for them, "Leaving filesystem unchanged." and
// the summary. Any other remark, or any other exit status, is a fault.
bool fsck_accepts(const ToolRun& run);

// Runs fsck.fat -n on the image; a failure names the image and gives the exit status and report.
::testing::AssertionResult fsck_clean(const std::filesystem::path& image);

}  // namespace testing_media
