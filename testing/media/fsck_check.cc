#include "testing/media/fsck_check.h"

#include <regex>
#include <sstream>
#include <string>

namespace testing_media {

namespace {

enum class Line { kOther, kHarmless, kLabelRemark };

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
  if (std::regex_match(line, kLabelRemark)) return Line::kLabelRemark;
  if (std::regex_match(line, kHarmless)) return Line::kHarmless;
  return Line::kOther;
}

}  // namespace

bool fsck_accepts(const ToolRun& run) {
  if (run.exit_code != 0 && run.exit_code != 1) return false;
  bool label_remark = false;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    const Line kind = classify(line);
    if (kind == Line::kOther) return false;
    label_remark = label_remark || kind == Line::kLabelRemark;
  }
  // Exit 1 says fsck.fat would change the disk: only the label remark may be the reason.
  return run.exit_code == 0 || label_remark;
}

::testing::AssertionResult fsck_clean(const std::filesystem::path& image) {
  const ToolRun run = run_tool("fsck.fat", {"-n", image.string()});
  if (fsck_accepts(run)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "fsck.fat -n " << image << " exit " << run.exit_code << ":\n"
         << run.output;
}

}  // namespace testing_media
