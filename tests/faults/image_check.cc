#include "tests/faults/image_check.h"

#include <sstream>

#include "testing/media/host_tools.h"

namespace faults {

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
