// Whole jobs with long names, host directory to host directory: every name comes back as it was,
// and the weekly update finds each file by its long name whatever alias either side shows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dos/host/host_drive.h"
#include "testing/dos/long_name_drive.h"
#include "testing/job/job_harness.h"

namespace trasko {
namespace {

namespace fs = std::filesystem;
using testkit::LongNameDrive;

// Writes a host file with an even-second modification time, days ago.
void put(const fs::path& path, const std::string& content, int days_ago) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * days_ago);
  fs::last_write_time(path, std::chrono::floor<std::chrono::minutes>(when));
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What a host tree holds: every file by its path below the root, with its content, time and
// write permission.
struct HostFile {
  std::string content;
  fs::file_time_type time;
  bool writable = true;
  bool operator==(const HostFile&) const = default;
};
std::map<std::string, HostFile> tree_of(const fs::path& root) {
  std::map<std::string, HostFile> files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    const bool writable = (item.status().permissions() & fs::perms::owner_write) != fs::perms::none;
    files[fs::relative(item.path(), root).string()] = {read(item.path()), item.last_write_time(),
                                                       writable};
  }
  return files;
}

int files_copied(const std::string& output) {
  const std::string label = "Files Copied ";
  const size_t at = output.rfind(label);
  return at == std::string::npos ? -1 : std::stoi(output.substr(at + label.size()));
}

// C: and D: keep long names in tables beside host directories that hold the DOS names, so the
// aliases of each side are the test's to choose: the source's shift as the old numbered rule
// shifted them.
class LongNamesJobTest : public testing::Test {
 protected:
  LongNamesJobTest() {
    c_dir_ = harness_.mount_host('C');
    d_dir_ = harness_.mount_host('D');
    c_ = mount('C', c_dir_);
    d_ = mount('D', d_dir_);
  }
  LongNameDrive* mount(char letter, const fs::path& dir) {
    auto drive = std::make_unique<LongNameDrive>(dos::make_host_drive(dir));
    LongNameDrive* kept = drive.get();
    harness_.mount(letter, std::move(drive));
    return kept;
  }
  static dos::DrivePath drive_path(const std::string& relative) {
    dos::DrivePath path;
    for (const auto& part : fs::path(relative)) path.push_back(part.string());
    return path;
  }
  // A source file under its DOS path (such as DATA/RECEIP~1.PDF) known by long_name.
  void source(const std::string& relative, const std::string& long_name, const std::string& text,
              int days_ago) {
    put(c_dir_ / relative, text, days_ago);
    c_->name(drive_path(relative), long_name);
  }
  void source_dir(const std::string& relative, const std::string& long_name) {
    fs::create_directories(c_dir_ / relative);
    c_->name(drive_path(relative), long_name);
  }
  // The destination entry reached from the directory typed (DOS path below the root) through
  // these long names, each found as the drive finds them; nothing when one is missing.
  std::optional<fs::path> dest(const std::vector<std::string>& long_names,
                               const std::string& typed = "BACKUP") {
    dos::DrivePath path = drive_path(typed);
    for (const std::string& name : long_names) {
      dos::Result<dos::DirEntry> entry = d_->find_long_name(path, name);
      if (!entry) return std::nullopt;
      path.push_back(entry->name);
    }
    fs::path host = d_dir_;
    for (const std::string& part : path) host /= part;
    return host;
  }
  // How many entries of the destination directory (DOS path) carry this long name.
  int entries_known_as(const std::string& dir, const std::string& long_name) {
    int count = 0;
    for (const auto& item : fs::directory_iterator(d_dir_ / dir)) {
      if (d_->long_name(drive_path(dir + "/" + item.path().filename().string())) == long_name) {
        ++count;
      }
    }
    return count;
  }
  void expect_copy(const std::vector<std::string>& long_names, const std::string& relative,
                   const std::string& typed = "BACKUP") {
    const std::optional<fs::path> copy = dest(long_names, typed);
    ASSERT_TRUE(copy) << long_names.back();
    EXPECT_EQ(read(*copy), read(c_dir_ / relative)) << long_names.back();
    EXPECT_EQ(fs::last_write_time(*copy), fs::last_write_time(c_dir_ / relative))
        << long_names.back();
  }

  testkit::JobHarness harness_;
  fs::path c_dir_;
  fs::path d_dir_;
  LongNameDrive* c_ = nullptr;
  LongNameDrive* d_ = nullptr;
};

TEST_F(LongNamesJobTest, WeeklyUpdatesCopyExactlyTheNewAndChangedFilesToTheirOwnNames) {
  source_dir("DATA", "Data");
  source("DATA/RECEIP~1.PDF", "receipt 1.pdf", "receipt one", 30);
  source("DATA/RECEIP~2.PDF", "receipt 2.pdf", "receipt two", 30);
  source("DATA/CAFEME~1.TXT", "caf\xC3\xA9 menu.txt", "menu", 30);
  source("DATA/README.TXT", "readme.txt", "read me", 30);
  source_dir("DATA/MYPROJ~1", "My Projects");
  source("DATA/MYPROJ~1/QUARTE~1.TXT", "Quarterly Report 2026.txt", "report", 30);
  fs::create_directories(d_dir_ / "BACKUP");

  testkit::JobRun week = harness_.run("C:\\DATA\\*.* D:\\BACKUP /U");
  EXPECT_EQ(files_copied(week.output), 5) << week.output;
  expect_copy({"Data", "receipt 1.pdf"}, "DATA/RECEIP~1.PDF");
  expect_copy({"Data", "receipt 2.pdf"}, "DATA/RECEIP~2.PDF");
  expect_copy({"Data", "caf\xC3\xA9 menu.txt"}, "DATA/CAFEME~1.TXT");
  expect_copy({"Data", "readme.txt"}, "DATA/README.TXT");
  expect_copy({"Data", "My Projects", "Quarterly Report 2026.txt"}, "DATA/MYPROJ~1/QUARTE~1.TXT");

  // A week on: "receipt 0.pdf" sorts first and takes the alias of "receipt 1.pdf", which was
  // edited and moves on to the alias of "receipt 2.pdf", which moves on too; the menu is gone.
  fs::rename(c_dir_ / "DATA/RECEIP~2.PDF", c_dir_ / "DATA/RECEIP~3.PDF");
  c_->name(drive_path("DATA/RECEIP~3.PDF"), "receipt 2.pdf");
  fs::rename(c_dir_ / "DATA/RECEIP~1.PDF", c_dir_ / "DATA/RECEIP~2.PDF");
  source("DATA/RECEIP~2.PDF", "receipt 1.pdf", "receipt one, edited", 2);
  source("DATA/RECEIP~1.PDF", "receipt 0.pdf", "receipt zero", 3);
  fs::remove(c_dir_ / "DATA/CAFEME~1.TXT");

  week = harness_.run("C:\\DATA\\*.* D:\\BACKUP /U");
  EXPECT_EQ(files_copied(week.output), 2) << week.output;
  EXPECT_EQ(week.output.find("Newer then orginal"), std::string::npos) << week.output;
  expect_copy({"Data", "receipt 0.pdf"}, "DATA/RECEIP~1.PDF");
  expect_copy({"Data", "receipt 1.pdf"}, "DATA/RECEIP~2.PDF");
  expect_copy({"Data", "receipt 2.pdf"}, "DATA/RECEIP~3.PDF");
  EXPECT_TRUE(dest({"Data", "caf\xC3\xA9 menu.txt"}));  // an update deletes nothing
  const std::string data = dest({"Data"})->filename().string();
  for (const char* name : {"receipt 0.pdf", "receipt 1.pdf", "receipt 2.pdf"}) {
    EXPECT_EQ(entries_known_as("BACKUP/" + data, name), 1) << name;
  }

  week = harness_.run("C:\\DATA\\*.* D:\\BACKUP /U");
  EXPECT_EQ(files_copied(week.output), 0) << week.output;
}

// The DOS output shows the program's own paths: the source's aliases, whatever the destination
// holds the files under.
TEST_F(LongNamesJobTest, TheOutputShowsTheSourcesNamesAndADestinationAliasChangesNothing) {
  source("RECEIP~1.PDF", "receipt 1.pdf", "new", 2);
  put(d_dir_ / "REC~9.PDF", "old", 30);
  d_->name({"REC~9.PDF"}, "receipt 1.pdf");
  put(d_dir_ / "RECEIP~1.PDF", "someone else", 30);
  d_->name({"RECEIP~1.PDF"}, "receipt 9.pdf");
  const testkit::JobRun run = harness_.run("C:\\*.PDF D:\\");
  EXPECT_NE(run.output.find("Updating C:\\RECEIP~1.PDF  3  to D:\\RECEIP~1.PDF  3 "),
            std::string::npos)
      << run.output;
  EXPECT_EQ(read(d_dir_ / "REC~9.PDF"), "new");
  EXPECT_EQ(read(d_dir_ / "RECEIP~1.PDF"), "someone else");
}

// A source directory typed by its long name: 'C:\Documents\*.*' where DOS shows DOCUME~1.
TEST_F(LongNamesJobTest, ASourceDirectoryTypedByItsLongNameIsFound) {
  source_dir("DOCUME~1", "Documents");
  source("DOCUME~1/README.TXT", "readme.txt", "read me", 3);
  testkit::JobRun run = harness_.run("C:\\Documents\\*.* D:\\");
  EXPECT_EQ(files_copied(run.output), 1) << run.output;
  EXPECT_EQ(read(d_dir_ / "README.TXT"), "read me");

  fs::remove(d_dir_ / "README.TXT");
  run = harness_.run("C:\\Documents\\*.* D:\\OUT /U");
  EXPECT_EQ(run.output.find("Error Finding Source Path"), std::string::npos) << run.output;
  EXPECT_EQ(files_copied(run.output), 1) << run.output;
  expect_copy({"Documents", "readme.txt"}, "DOCUME~1/README.TXT", "OUT");

  // A long component that DOS only cuts to a directory of that 8.3 name is what it always was:
  // not the source path typed.
  fs::create_directories(c_dir_ / "LONGDIRE");
  run = harness_.run("C:\\LONGDIRECTORY\\*.* D:\\OUT /U");
  EXPECT_NE(run.output.find("Error Finding Source Path \\LONGDIRECTORY"), std::string::npos)
      << run.output;
}

// Real host directories: the host drive itself gives the long names (until it keeps them, the
// test says so and skips).
class HostLongNamesJobTest : public testing::Test {
 protected:
  HostLongNamesJobTest()
      : c_(harness_.mount_host('C')), d_(harness_.mount_host('D')), e_(harness_.mount_host('E')) {}

  bool host_drive_keeps_long_names() {
    put(harness_.root() / "probe" / "long name.txt", "x", 1);
    dos::Result<dos::Listing> listing = dos::make_host_drive(harness_.root() / "probe")->list({});
    return listing && !(*listing)->empty() && (*listing)->front().long_name == "long name.txt";
  }

  testkit::JobHarness harness_;
  fs::path c_;
  fs::path d_;
  fs::path e_;
};

TEST_F(HostLongNamesJobTest, EveryNameComesBackByteForByteAndTheWeeklyUpdateFindsItsFiles) {
  if (!host_drive_keeps_long_names()) GTEST_SKIP() << "needs long names from the host drive";
  put(c_ / "receipt 1.pdf", "receipt one", 30);
  put(c_ / "caf\xC3\xA9 menu.txt", "menu", 30);
  put(c_ / "My Projects" / "Quarterly Report 2026.txt", "report", 30);
  put(c_ / "readme.txt", "read me", 30);
  fs::permissions(c_ / "readme.txt", fs::perms::owner_write, fs::perm_options::remove);

  // Host to host and back.
  testkit::JobRun run = harness_.run("C:\\*.* D:\\ /U");
  EXPECT_EQ(files_copied(run.output), 4) << run.output;
  EXPECT_EQ(tree_of(d_), tree_of(c_));
  run = harness_.run("D:\\*.* E:\\ /U");
  EXPECT_EQ(tree_of(e_), tree_of(c_));

  // Names that sort first appear, one disappears, one is edited.
  put(c_ / "receipt 0.pdf", "receipt zero", 3);
  put(c_ / "My Projects" / "A first note.txt", "note", 3);
  fs::remove(c_ / "caf\xC3\xA9 menu.txt");
  put(c_ / "receipt 1.pdf", "receipt one, edited", 2);
  run = harness_.run("C:\\*.* D:\\ /U");
  EXPECT_EQ(files_copied(run.output), 3) << run.output;
  std::map<std::string, HostFile> expected = tree_of(c_);
  expected["caf\xC3\xA9 menu.txt"] = tree_of(e_)["caf\xC3\xA9 menu.txt"];  // left as it was
  EXPECT_EQ(tree_of(d_), expected);
  run = harness_.run("C:\\*.* D:\\ /U");
  EXPECT_EQ(files_copied(run.output), 0) << run.output;
}

}  // namespace
}  // namespace trasko
