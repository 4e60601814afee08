// Long names judged by other tools: what the image drive writes shows in mdir, comes back with
// mcopy and passes fsck.fat; what mcopy writes lists through the drive and is found ignoring case.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dos/image/image_drive.h"
#include "gtest/gtest.h"
#include "testing/media/drive_files.h"
#include "testing/media/fsck_check.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "testing/media/scratch_dir.h"

namespace dos {
namespace {

using testing_media::fsck_clean;
using testing_media::pattern_bytes;
using testing_media::run_tool;
using testing_media::ToolRun;

// The names mdir shows for the entries of a directory: the long name where it prints one, else
// the 8.3 name in the case it shows (the lower-case flags).
std::set<std::string> mdir_names(const std::string& image, const std::string& dir) {
  // The "::" prefix names the root of the image given by -i, so dir is an absolute path such as
  // "/" or "/My Projects". The listing covers that one directory and does not go below it.
  const ToolRun run = run_tool("mdir", {"-a", "-i", image, "::" + dir});
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // Groups: 8.3 base, extension (may be empty), size or <DIR>, and the long name after the time
  // (may be empty). Header and summary lines lack this shape and are skipped by the loop.
  static const std::regex line(R"(^(\S+) +(\S*) +(<DIR>|\d+) +\d{4}-\d\d-\d\d +\d+:\d\d *(.*)$)");
  std::set<std::string> names;
  std::istringstream lines(run.output);
  std::string text;
  while (std::getline(lines, text)) {
    std::smatch m;
    if (!std::regex_search(text, m, line)) continue;
    if (m[1] == "." || m[1] == "..") continue;
    // An entry without an extension must not gain a dot: base "sub" with an empty second group
    // gives "sub", while "readme" and "txt" give "readme.txt".
    names.insert(!m[4].str().empty()  ? m[4].str()
                 : m[2].str().empty() ? m[1].str()
                                      : m[1].str() + "." + m[2].str());
  }
  return names;
}

// Every file below root, by its path relative to root, with its content.
std::map<std::string, std::vector<uint8_t>> host_tree(const std::filesystem::path& root) {
  std::map<std::string, std::vector<uint8_t>> tree;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    const std::string relative = std::filesystem::relative(item.path(), root).string();
    // A directory is recorded with empty content, which is why the expected trees hold {} for one.
    tree[relative] = item.is_directory() ? std::vector<uint8_t>{} : testing_media::read_file(item);
  }
  return tree;
}

// One file or directory of a tree: its DOS path on the drive and its long names on the way.
struct Named {
  // One element for each level below the root, so "My Projects/sub/a.TXT" is reached as MYPROJ~1,
  // SUB, A.TXT.
  DrivePath dos;
  std::string host;  // the long names joined by '/'
  bool directory = false;
};

// Disks made by other tools, one of each kind.
struct Blank {
  std::string name;
  std::string tool;
  std::vector<std::string> arguments;  // the image path goes where "IMAGE" is
};

// Runs each test once per Blank on an image made for it alone. Both the drive and the host tools
// work on the file at image_, so a test lets go of its drive before a tool reads what the drive
// wrote.
class LongNameInteropTest : public ::testing::TestWithParam<Blank> {
 protected:
  // A failed ASSERT here keeps the test body from running, so a missing tool or a disk that was
  // not made shows as a failure with its message.
  void SetUp() override {
    const std::string missing = testing_media::missing_tools_message();
    ASSERT_TRUE(missing.empty()) << missing;
    // mtools writes and shows long names by the locale: UTF-8 here.
    ::setenv("LC_ALL", "C.UTF-8", 1);
    image_ = (dir_ / "disk.img").string();
    std::vector<std::string> arguments = GetParam().arguments;
    for (std::string& argument : arguments) {
      // Only an argument that is exactly "IMAGE" is replaced, in a copy, since the parameter is
      // shared by all tests of the suite.
      if (argument == "IMAGE") argument = image_;
    }
    const ToolRun made = run_tool(GetParam().tool, arguments);
    ASSERT_EQ(made.exit_code, 0) << made.output;
  }

  // Opens the image file anew on each call. The writing tests hold the result in an inner block,
  // so the drive is destroyed before fsck.fat, mdir and mcopy open the same file.
  std::unique_ptr<Drive> drive() {
    return make_fixed_image_drive(std::make_unique<media::DiskImage>(image_));
  }

  // Writes the tree through the drive: directories by make_directory_named, files by
  // create_named with pattern content seeded by their place in the table.
  void write_tree(Drive& drive, const std::vector<Named>& tree) {
    // Goes through the table in order, so a directory must stand before whatever lies in it.
    for (size_t i = 0; i < tree.size(); ++i) {
      const Named& item = tree[i];
      // Without a '/', rfind gives npos and npos + 1 wraps to 0, so the whole name is taken; "My
      // Projects/sub/a.TXT" gives "a.TXT".
      const std::string leaf = item.host.substr(item.host.rfind('/') + 1);
      if (item.directory) {
        ASSERT_TRUE(drive.make_directory_named(item.dos, leaf).ok()) << item.host;
        continue;
      }
      auto file = drive.create_named(item.dos, kAttrArchive, leaf);
      ASSERT_TRUE(file.ok()) << item.host;
      // Both arguments depend on i, so files whose contents were swapped would not compare equal.
      ASSERT_TRUE((*file)->write(pattern_bytes(100 + i, static_cast<uint8_t>(i))).ok());
      ASSERT_TRUE((*file)->close().ok());
    }
  }

  // The tree that mcopy -s brings out of the image.
  std::map<std::string, std::vector<uint8_t>> copied_out() {
    const std::filesystem::path out = dir_ / "out";
    // Starts from an empty directory, so a file left by an earlier copy cannot stand in for one
    // that mcopy failed to bring out.
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    const ToolRun run = run_tool("mcopy", {"-s", "-n", "-m", "-i", image_, "::/*", out.string()});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    return host_tree(out);
  }

  testing_media::ScratchDir dir_;
  std::string image_;
};

// 251 + 4 = 255 characters, the most a VFAT long name can hold.
const std::string kLongest = std::string(251, 'L') + ".txt";

// DOS names as the program gives them: the source's alias, or the name asked.
const std::vector<Named> kTree = {
    {{"README.TXT"}, "readme.txt"},
    {{"NOTES.TXT"}, "NOTES.txt"},
    {{"CAF\x90ME~1.TXT"}, "caf\xC3\xA9 menu.txt"},
    {{"RECEIP~1.PDF"}, "receipt 1.pdf"},
    {{"RECEIP~1.PDF"}, "receipt 2.pdf"},  // the DOS name is taken: an alias
    {{"NIHON~1.TXT"}, "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
    {{"LLLLLL~1.TXT"}, kLongest},
    {{"MYPROJ~1"}, "My Projects", true},
    {{"MYPROJ~1", "QUARTE~1.TXT"}, "My Projects/Quarterly Report 2026.txt"},
    {{"MYPROJ~1", "MAKEFILE"}, "My Projects/Makefile"},
    {{"MYPROJ~1", "SUB"}, "My Projects/sub", true},
    {{"MYPROJ~1", "SUB", "A.TXT"}, "My Projects/sub/a.TXT"},
};

TEST_P(LongNameInteropTest, InteropNamesTheDriveWritesShowInMdirAndComeBackWithMcopy) {
  {
    auto d = drive();
    write_tree(*d, kTree);
    EXPECT_EQ(d->lost_names().count, 0u);
  }
  EXPECT_TRUE(fsck_clean(image_));
  // Checks names only, and only in the root; a.TXT, two levels down, is covered by the comparison
  // of the copied tree at the end.
  EXPECT_EQ(mdir_names(image_, "/"),
            (std::set<std::string>{"readme.txt", "NOTES.txt", "caf\xC3\xA9 menu.txt",
                                   "receipt 1.pdf", "receipt 2.pdf", "\xE6\x97\xA5\xE6\x9C\xAC.txt",
                                   kLongest, "My Projects"}));
  EXPECT_EQ(mdir_names(image_, "/My Projects"),
            (std::set<std::string>{"Quarterly Report 2026.txt", "Makefile", "sub"}));
  std::map<std::string, std::vector<uint8_t>> expected;
  // Must follow the same formula as write_tree. The two receipts ask for one DOS name but differ
  // here: indexes 3 and 4 give pattern_bytes(103, 3) and pattern_bytes(104, 4), so one overwriting
  // the other would show.
  for (size_t i = 0; i < kTree.size(); ++i) {
    expected[kTree[i].host] = kTree[i].directory ? std::vector<uint8_t>{}
                                                 : pattern_bytes(100 + i, static_cast<uint8_t>(i));
  }
  EXPECT_EQ(copied_out(), expected);
}

TEST_P(LongNameInteropTest, InteropATreeMcopyWroteListsItsLongNamesAndIsFoundIgnoringCase) {
  struct HostName {
    std::string name;
    std::string shout;
  };
  // Each name is paired with a spelling in another case, except kLongest, which is looked up
  // unchanged. In the seventh pair U+017A is even and lies within 179h to 17Eh, so its upper case
  // is U+0179.
  const std::vector<HostName> names = {
      {"caf\xC3\xA9 menu.txt", "CAF\xC3\x89 MENU.TXT"},
      {"readme.txt", "README.TXT"},
      {"README.md", "readme.MD"},
      {"receipt 1.pdf", "RECEIPT 1.PDF"},
      {"receipt 2.pdf", "Receipt 2.PDF"},
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "\xE6\x97\xA5\xE6\x9C\xAC.TXT"},
      {"\xC5\x81\xC3\xB3\xC5\xBA.txt", "\xC5\x81\xC3\x93\xC5\xB9.TXT"},
      {kLongest, kLongest},
      {"Documents", "DOCUMENTS"},
  };
  const std::filesystem::path source = dir_ / "source";
  std::filesystem::create_directories(source);
  for (size_t i = 0; i < names.size(); ++i) {
    // Made as a directory below, not as a file.
    if (names[i].name == "Documents") continue;
    ASSERT_TRUE(testing_media::write_file(source / names[i].name,
                                          pattern_bytes(50 + i, static_cast<uint8_t>(i))));
  }
  std::filesystem::create_directories(source / "Documents");
  ASSERT_TRUE(testing_media::write_file(source / "Documents" / "Quarterly Report 2026.txt",
                                        pattern_bytes(7)));
  std::vector<std::string> arguments = {"-s", "-m", "-i", image_};
  // Passes the entries of source one by one, because naming source itself would put a "source"
  // directory on the disk. Their order is unspecified, so the test cannot count on which receipt
  // gets which DOS alias.
  for (const auto& item : std::filesystem::directory_iterator(source)) {
    arguments.push_back(item.path().string());
  }
  // The target, the root of the image, has to be the last argument.
  arguments.push_back("::");
  const ToolRun copied = run_tool("mcopy", arguments);
  ASSERT_EQ(copied.exit_code, 0) << copied.output;

  auto d = drive();
  auto listing = d->list({});
  ASSERT_TRUE(listing.ok());
  std::set<std::string> listed;
  for (const DirEntry& entry : **listing) listed.insert(entry.long_name);
  std::set<std::string> expected;
  for (const HostName& name : names) expected.insert(name.name);
  EXPECT_EQ(listed, expected);
  for (size_t i = 0; i < names.size(); ++i) {
    // The lookup yields the stored spelling and the DOS name; the content is then read by that DOS
    // name, which shows that both belong to the same file.
    auto found = d->find_long_name({}, names[i].shout);
    ASSERT_TRUE(found.ok()) << names[i].shout;
    EXPECT_EQ(found->long_name, names[i].name);
    if (names[i].name == "Documents") {
      auto inside = d->find_long_name({found->name}, "quarterly report 2026.TXT");
      ASSERT_TRUE(inside.ok());
      EXPECT_EQ(testing_media::get_file(*d, {found->name, inside->name}).value(), pattern_bytes(7));
      continue;
    }
    EXPECT_EQ(testing_media::get_file(*d, {found->name}).value(),
              pattern_bytes(50 + i, static_cast<uint8_t>(i)))
        << names[i].name;
  }
}

// Files 0, 3, ... 27 are removed, 1, 4, ... 28 replaced, and 2, 5, ... 29 left alone; with 12 new
// ones the directory ends with 20 + 12 = 32 files.
TEST_P(LongNameInteropTest, InteropRemovedAndReplacedLongNamedFilesLeaveASoundDisk) {
  std::map<std::string, std::vector<uint8_t>> expected;
  {
    auto d = drive();
    ASSERT_TRUE(d->make_directory_named({"LONGNA~1"}, "long names").ok());
    expected["long names"] = {};
    for (int i = 0; i < 30; ++i) {
      const std::string name = "file number " + std::to_string(i) + " with a long name.txt";
      // Every file asks for the same DOS name, so the drive has to find a free alias each time
      // while keeping the long names apart.
      auto file = d->create_named({"LONGNA~1", "FILENU~1.TXT"}, kAttrArchive, name);
      ASSERT_TRUE(file.ok()) << name;
      ASSERT_TRUE((*file)->write(pattern_bytes(600, static_cast<uint8_t>(i))).ok());
      ASSERT_TRUE((*file)->close().ok());
      expected["long names/" + name] = pattern_bytes(600, static_cast<uint8_t>(i));
    }
    for (int i = 0; i < 30; i += 3) {
      const std::string name = "file number " + std::to_string(i) + " with a long name.txt";
      // Looks up the alias by long name instead of assuming which number the drive chose.
      auto found = d->find_long_name({"LONGNA~1"}, name);
      ASSERT_TRUE(found.ok());
      ASSERT_TRUE(d->remove({"LONGNA~1", found->name}).ok());
      expected.erase("long names/" + name);
    }
    // Replaced over their long names in another case, then new names in the freed slots.
    for (int i = 1; i < 30; i += 3) {
      const std::string name = "FILE NUMBER " + std::to_string(i) + " WITH A LONG NAME.TXT";
      auto file = d->create_named({"LONGNA~1", "OTHER.TXT"}, kAttrArchive, name);
      ASSERT_TRUE(file.ok());
      ASSERT_TRUE((*file)->write(pattern_bytes(1500, 0x55)).ok());
      ASSERT_TRUE((*file)->close().ok());
      // The key keeps the lower-case spelling: replacing a file must not change its stored long
      // name, nor take the name OTHER.TXT as a second file.
      expected["long names/file number " + std::to_string(i) + " with a long name.txt"] =
          pattern_bytes(1500, 0x55);
    }
    // These are closed without a write and expected empty. A removed name of 34 or 35 characters
    // freed three long-name slots and a short one, 40 in all for ten files; twelve new names need
    // two each, 24.
    for (int i = 0; i < 12; ++i) {
      const std::string name = "new " + std::to_string(i) + ".txt";
      auto file = d->create_named({"LONGNA~1", "NEW~1.TXT"}, kAttrArchive, name);
      ASSERT_TRUE(file.ok());
      ASSERT_TRUE((*file)->close().ok());
      expected["long names/" + name] = {};
    }
    EXPECT_EQ(d->lost_names().count, 0u);
  }
  EXPECT_TRUE(fsck_clean(image_));
  std::set<std::string> in_dir;
  for (const auto& [path, bytes] : expected) {
    // "long names/" is 11 characters; the directory's own key has no slash and is left out.
    if (path.rfind("long names/", 0) == 0) in_dir.insert(path.substr(11));
  }
  EXPECT_EQ(mdir_names(image_, "/long names"), in_dir);
  EXPECT_EQ(copied_out(), expected);
}

// Covers the three FAT widths. At one sector per cluster, 70000 KiB gives well over the 65525
// clusters FAT32 needs. The name of each Blank becomes part of the test name, so it may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Disks, LongNameInteropTest,
    ::testing::Values(Blank{"fat12floppy", "mformat", {"-C", "-f", "1440", "-i", "IMAGE", "::"}},
                      Blank{"fat16", "mkfs.fat", {"-C", "-F", "16", "IMAGE", "16384"}},
                      Blank{"fat32", "mkfs.fat", {"-C", "-F", "32", "-s", "1", "IMAGE", "70000"}}),
    [](const ::testing::TestParamInfo<Blank>& param) { return param.param.name; });

}  // namespace
}  // namespace dos
