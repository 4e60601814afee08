// The aliases of host names beside the short names that mtools writes for the same long names. An
// update of an image that mtools filled finds its files by their long names, which are the host
// names; the aliases are 8.3 names the FAT tools take as they are, and begin and end as theirs do.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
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

// The short name of an 8.3 name: its name part and its extension.
std::pair<std::string, std::string> parts(const std::string& short_name) {
  const size_t dot = short_name.find('.');
  if (dot == std::string::npos) return {short_name, ""};
  return {short_name.substr(0, dot), short_name.substr(dot + 1)};
}

TEST(ShortNamesInteropTest, AliasesBeginAndEndAsTheShortNamesMtoolsWrites) {
  const std::string missing = testing_media::missing_tools_message();
  if (!missing.empty()) GTEST_SKIP() << missing;
  // The common names, where the FAT tools agree on the characters a short name keeps.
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
    const auto [alias_base, alias_ext] = parts(aliases[i]);
    const auto [tool_base, tool_ext] = parts(found->second);
    // The first two characters the tool keeps of the name ("X" of X~1.Y for `x..y`).
    const std::string kept = tool_base.substr(0, std::min<size_t>(2, tool_base.find('~')));
    EXPECT_EQ(alias_base.substr(0, kept.size()), kept) << host_names[i];
    EXPECT_EQ(alias_ext, tool_ext) << host_names[i];
  }
}

// An alias is a short name as the FAT tools take it: copied under it, a file gets that 8.3 entry
// alone, with no long name beside it.
TEST(ShortNamesInteropTest, AliasesAreShortNamesMtoolsKeepsAsTheyAre) {
  const std::string missing = testing_media::missing_tools_message();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const std::vector<std::string> host_names = {"receipt 1.pdf",
                                               "caf\xC3\xA9 menu.txt",
                                               "\xE6\x97\xA5\xE6\x9C\xAC.txt",
                                               ".bashrc",
                                               "x=y[1].c;d",
                                               "con.txt",
                                               "...",
                                               "x..y"};
  testing_media::ScratchDir scratch;
  const std::string image = (scratch / "aliases.img").string();
  ASSERT_EQ(run_tool("mkfs.fat", {"-C", image, "1440"}).exit_code, 0);
  const std::vector<std::string> aliases = assign_short_names(host_names);
  for (const std::string& alias : aliases) {
    const std::string file = (scratch / "file").string();
    std::ofstream(file) << alias;
    const ToolRun copy = run_tool("mcopy", {"-i", image, file, "::" + alias});
    ASSERT_EQ(copy.exit_code, 0) << alias << ": " << copy.output;
  }
  const ToolRun run = run_tool("mdir", {"-a", "-i", image, "::"});
  static const std::regex line(R"(^(\S+) +(\S*) +\d+ +\d{4}-\d\d-\d\d +\d+:\d\d *(.*)$)");
  std::istringstream lines(run.output);
  std::vector<std::string> listed;
  std::string text;
  while (std::getline(lines, text)) {
    std::smatch m;
    if (!std::regex_match(text, m, line)) continue;
    EXPECT_EQ(m[3].str(), "") << text << ": a long name was added";
    listed.push_back(m[2].str().empty() ? m[1].str() : m[1].str() + "." + m[2].str());
  }
  std::vector<std::string> expected = aliases;
  std::sort(expected.begin(), expected.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expected);
}

}  // namespace
}  // namespace dos
