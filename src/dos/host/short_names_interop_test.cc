// The aliases of host names are the short names that mtools writes for the same long names, so an
// update of an image that mtools filled finds its files instead of adding copies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dos/host/short_names.h"
#include "testing/media/host_tools.h"
#include "testing/media/scratch_dir.h"

namespace dos {
namespace {

using testing_media::run_tool;
using testing_media::ToolRun;

// The short name that mdir shows for each long name of an image's root.
std::map<std::string, std::string> short_names_by_long_name(const std::string& image) {
  const ToolRun run = run_tool("mdir", {"-a", "-i", image, "::"});
  std::map<std::string, std::string> names;
  static const std::regex line(R"(^(\S+) +(\S*) +(?:<DIR>|\d+) +\d{4}-\d\d-\d\d +\d+:\d\d +(.+)$)");
  std::istringstream lines(run.output);
  std::string text;
  while (std::getline(lines, text)) {
    std::smatch m;
    if (!std::regex_match(text, m, line)) continue;
    names[m[3]] = m[2].str().empty() ? m[1].str() : m[1].str() + "." + m[2].str();
  }
  return names;
}

TEST(ShortNamesInteropTest, AliasesAreTheShortNamesMtoolsWrites) {
  const std::string missing = testing_media::missing_tools_message();
  if (!missing.empty()) GTEST_SKIP() << missing;
  // The common names, where the FAT tools agree; mtools numbers the names of one stem in the
  // order they are copied, so they are copied in the order of their host names.
  std::vector<std::string> host_names = {"Meeting notes.txt",
                                         "Meeting notes 2.txt",
                                         "Meeting notes 3.txt",
                                         "Meeting notes 4.txt",
                                         "My Documents",
                                         "archive.tar.gz",
                                         "x.tar.gz.txt",
                                         ".bashrc",
                                         "a+b.txt",
                                         "x=y[1].c;d",
                                         "long file name.text",
                                         "one+two",
                                         "CON.txt",
                                         "nul.c",
                                         "com1.x",
                                         "...dots",
                                         "x..y",
                                         "Makefile.linux",
                                         "abcdefgh.txtx",
                                         "ABCDEFGHI"};
  std::sort(host_names.begin(), host_names.end());

  testing_media::ScratchDir scratch;
  const std::string image = (scratch / "names.img").string();
  ASSERT_EQ(run_tool("mkfs.fat", {"-C", image, "1440"}).exit_code, 0);
  for (const std::string& name : host_names) {
    const std::string file = (scratch / "file").string();
    std::ofstream(file) << name;
    const ToolRun copy = run_tool("mcopy", {"-i", image, file, "::" + name});
    ASSERT_EQ(copy.exit_code, 0) << name << ": " << copy.output;
  }

  const std::map<std::string, std::string> written = short_names_by_long_name(image);
  const std::vector<std::string> aliases = assign_short_names(host_names);
  for (size_t i = 0; i < host_names.size(); ++i) {
    const auto found = written.find(host_names[i]);
    ASSERT_NE(found, written.end()) << host_names[i] << " is not on the image";
    EXPECT_EQ(aliases[i], found->second) << host_names[i];
  }
}

}  // namespace
}  // namespace dos
