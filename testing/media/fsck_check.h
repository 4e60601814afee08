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
// With lost_clusters_allowed, remarks that a write cut off midway leaves are accepted too:
// clusters that no file holds, reclaimed; a second FAT copy behind the first; on FAT32 the FSInfo
// free count that the reclaimed clusters make wrong.
bool fsck_accepts(const ToolRun& run, bool lost_clusters_allowed = false);

// Runs fsck.fat -n on the image; a failure names the image and gives the exit status and report.
::testing::AssertionResult fsck_clean(const std::filesystem::path& image);
// The same, accepting the remarks of a write cut off midway (fsck_accepts with lost clusters).
::testing::AssertionResult fsck_at_most_lost_clusters(const std::filesystem::path& image);

}  // namespace testing_media
