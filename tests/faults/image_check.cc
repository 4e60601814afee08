#include "tests/faults/image_check.h"

#include <regex>
#include <sstream>

#include "testing/media/host_tools.h"

namespace faults {

bool only_label_remarks(const std::string& report) {
  static const std::regex kAllowed(
      "|fsck\\.fat .*"
      "|Label '.*' stored in boot sector is not valid\\."
      "|Volume label '.*' stored in root directory and label '.*' stored in boot sector and "
      "different\\."
      "|  Auto-removing label from boot sector\\."
      "|  Auto-copying volume label from root directory to boot sector\\."
      "|Leaving filesystem unchanged\\."
      "|.*: [0-9]+ files, [0-9]+/[0-9]+ clusters");
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (!std::regex_match(line, kAllowed)) return false;
  }
  return true;
}

testing::AssertionResult fsck_clean(const std::filesystem::path& image) {
  const testing_media::ToolRun run = testing_media::run_tool("fsck.fat", {"-n", image.string()});
  if (run.exit_code == 0 || (run.exit_code == 1 && only_label_remarks(run.output))) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << image << ": fsck.fat exit " << run.exit_code << "\n"
                                     << run.output;
}

std::map<std::string, std::string> image_files(const std::filesystem::path& image) {
  std::map<std::string, std::string> files;
  const std::string drive = image.string();
  const testing_media::ToolRun listing =
      testing_media::run_tool("mdir", {"-i", drive, "-/", "-b", "-a", "::"});
  if (listing.exit_code != 0) {
    // An empty root makes mdir say so and fail; anything else is a disk mtools cannot read.
    if (listing.output.find("not found") == std::string::npos) files["?"] = listing.output;
    return files;
  }
  std::istringstream lines(listing.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("::/", 0) != 0 || line.back() == '/') continue;
    const testing_media::ToolRun content = testing_media::run_tool("mtype", {"-i", drive, line});
    files[line.substr(3)] = content.exit_code == 0 ? content.output : "?" + content.output;
  }
  return files;
}

}  // namespace faults
