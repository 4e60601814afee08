#include "testing/media/fsck_check.h"

#include <regex>
#include <sstream>
#include <string>

namespace testing_media {

namespace {

enum class Line { kOther, kHarmless, kLabelRemark, kLostClusters };

Line classify(const std::string& line) {
  static const std::regex kHarmless(
      "|fsck\\.fat [0-9].*"
      "|Leaving filesystem unchanged\\."
      "|.*: [0-9]+ files, [0-9]+/[0-9]+ clusters");
  // The remarks about the label at 2Bh, each with the fix fsck.fat would make for it.
  static const std::regex kLabelRemark(
      "Label '.*' stored in boot sector is not valid\\."
      "|  Auto-removing label from boot sector\\."
      "|Volume label '.*' stored in root directory and label '.*' stored in boot sector and "
      "different\\."
      "|  Auto-copying volume label from root directory to boot sector\\.");
  // What a disk cut off in the middle of a write may show and fsck.fat puts right without loss:
  // clusters that no file holds, a second FAT copy behind the first, an FSInfo free count that the
  // reclaimed clusters made wrong.
  static const std::regex kLostClusters(
      "Reclaimed [0-9]+ unused clusters? \\([0-9]+ bytes\\)\\."
      "|FATs differ but appear to be intact\\."
      "|  Using first FAT\\."
      "|Free cluster summary wrong \\([0-9]+ vs\\. really [0-9]+\\)"
      "|  Auto-correcting\\.");
  if (std::regex_match(line, kLabelRemark)) return Line::kLabelRemark;
  if (std::regex_match(line, kLostClusters)) return Line::kLostClusters;
  if (std::regex_match(line, kHarmless)) return Line::kHarmless;
  return Line::kOther;
}

// The first line no table accepts, with its bytes escaped, for a failure message.
std::string first_refused_line(const ToolRun& run) {
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    if (classify(line) != Line::kOther) continue;
    std::string shown;
    for (const unsigned char c : line) {
      if (c >= 0x20 && c < 0x7F) {
        shown += static_cast<char>(c);
      } else {
        static const char kHex[] = "0123456789abcdef";
        shown += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
      }
    }
    return "the line \"" + shown + "\"";
  }
  return "no refused line (exit " + std::to_string(run.exit_code) + ")";
}

}  // namespace

bool fsck_accepts(const ToolRun& run, bool lost_clusters_allowed) {
  if (run.exit_code != 0 && run.exit_code != 1) return false;
  bool label_remark = false;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    const Line kind = classify(line);
    if (kind == Line::kOther) return false;
    if (kind == Line::kLostClusters) {
      if (!lost_clusters_allowed) return false;
      label_remark = true;
    }
    label_remark = label_remark || kind == Line::kLabelRemark;
  }
  // Exit 1 says fsck.fat would change the disk: only the label remark may be the reason.
  return run.exit_code == 0 || label_remark;
}

::testing::AssertionResult fsck_clean(const std::filesystem::path& image) {
  const ToolRun run = run_tool("fsck.fat", {"-n", image.string()});
  if (fsck_accepts(run, false)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "fsck.fat -n " << image << " exit " << run.exit_code << ":\n"
         << run.output;
}

::testing::AssertionResult fsck_at_most_lost_clusters(const std::filesystem::path& image) {
  const ToolRun run = run_tool("fsck.fat", {"-n", image.string()});
  if (fsck_accepts(run, true)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "fsck.fat -n " << image << " exit " << run.exit_code
                                       << " (" << first_refused_line(run) << "):\n"
                                       << run.output;
}

}  // namespace testing_media
