// Images made by mtools and dosfstools read as those tools show them; what the image drive writes
// passes fsck.fat and reads back with mtools.
#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dos/find_data.h"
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
using testing_media::run_tool;
using testing_media::ToolRun;

// Changes ASCII letters only, whatever the locale. The tools may show or write a short name in
// lower case, so both sides of a comparison go through here.
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// One line of mdir: the name as DOS shows it, the size (or -1 for a directory), the date and the
// time to the minute.
struct ToolEntry {
  // 64 bits signed, so that -1 for a directory stays apart from an empty file's 0 and from large
  // unsigned sizes.
  int64_t size = 0;
  std::string date;  // YYYY-MM-DD
  std::string time;  // H:MM
};

// The exit code is not looked at: a failed mdir gives an empty or partial map, so callers check
// that a name is there before they use at().
std::map<std::string, ToolEntry> mdir_entries(const std::string& image, const std::string& dir) {
  const ToolRun run = run_tool("mdir", {"-a", "-i", image, "::" + dir});
  std::map<std::string, ToolEntry> entries;
  // The groups are name, extension, size or <DIR>, date and time. The extension may be empty, as
  // for SUB. The pattern is open at the end, so a long name printed after the time does no harm.
  static const std::regex line(R"(^(\S+) +(\S*) +(<DIR>|\d+) +(\d{4}-\d\d-\d\d) +(\d+:\d\d))");
  std::istringstream lines(run.output);
  std::string text;
  while (std::getline(lines, text)) {
    std::smatch m;
    // The header, the summary and blank lines have no size, date and time in this order and drop
    // out here.
    if (!std::regex_search(text, m, line)) continue;
    // The drive's listing is compared with this map by count, so the two entries that mdir adds
    // for a subdirectory must not be in it.
    if (m[1] == "." || m[1] == "..") continue;
    // mdir pads name and extension into columns: "HELLO" and "TXT" become HELLO.TXT, while a name
    // without an extension gets no dot.
    const std::string name = upper(m[2].str().empty() ? m[1].str() : m[1].str() + "." + m[2].str());
    entries[name] = {m[3] == "<DIR>" ? -1 : std::stoll(m[3]), m[4], m[5]};
  }
  return entries;
}

// The attributes mattrib shows for one entry (given by its short name path, such as "/SUB/A.TXT").
uint8_t mattrib_of(const std::string& image, const std::string& path) {
  const ToolRun run = run_tool("mattrib", {"-i", image, "::" + path});
  // The attribute letters stand before the "::" of the path. Cutting there keeps letters of the
  // path itself, such as the A in DATA, from counting as attributes.
  const size_t at = run.output.find("::");
  uint8_t attribute = 0;
  for (char c : run.output.substr(0, at)) {
    if (c == 'A') attribute |= kAttrArchive;
    if (c == 'S') attribute |= kAttrSystem;
    if (c == 'H') attribute |= kAttrHidden;
    if (c == 'R') attribute |= kAttrReadOnly;
  }
  return attribute;
}

// A FAT date holds the year since 1980 in the top seven bits, then four bits of month and five of
// day: 0x0021 gives 1980-01-01.
std::string date_text(uint16_t date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", 1980 + (date >> 9), (date >> 5) & 15,
                date & 31);
  return text;
}

// The hour is in the top five bits and the minute in the next six. The low five bits, seconds in
// steps of two, are dropped because mdir does not show them. The hour has no leading zero, to
// match mdir: 5 and 6 give 5:06.
std::string time_text(uint16_t time) {
  char text[16];
  std::snprintf(text, sizeof text, "%d:%02d", time >> 11, (time >> 5) & 63);
  return text;
}

// Common ground of the suites below: a scratch directory per test, host files with known times,
// and one write-and-verify routine that runs on whatever image a suite has prepared.
class ImageInteropTest : public ::testing::Test {
 protected:
  // A missing tool fails the test instead of skipping it, and a fatal failure in SetUp keeps the
  // test body from running.
  void SetUp() override {
    const std::string missing = testing_media::missing_tools_message();
    ASSERT_TRUE(missing.empty()) << missing;
  }

  // A host file with this content and modification time (UTC, as the tools run with TZ=UTC).
  std::filesystem::path host_file(const std::string& name, const std::vector<uint8_t>& bytes,
                                  int year, int month, int day, int hour, int minute, int second) {
    const std::filesystem::path path = dir_ / "host" / name;
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(testing_media::write_file(path, bytes));
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so 2021-03 is stored as 121 and 2.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm takes the fields as UTC. mktime would apply the host's time zone and shift the times
    // the tools copy into the image.
    const std::time_t t = ::timegm(&tm);
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    // This comes after the content is written, since writing sets the modification time again.
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
  }

  void expect_tool_ok(const ToolRun& run) { EXPECT_EQ(run.exit_code, 0) << run.output; }

  // Writes files, directories, attributes, stamps and a label through the drive, then checks
  // the image with fsck.fat and reads it back with mtools.
  void write_files_and_check(const std::string& image) {
    // time and date are in the packed FAT form that set_stamp takes.
    struct File {
      DrivePath path;
      size_t size;
      uint8_t attribute;
      uint16_t time;
      uint16_t date;
    };
    // The sizes sit on the edges of the transfer code: no cluster at all, one byte, exactly one
    // sector, two sectors and a byte, and a file of more than one cluster even at 64 KiB. The
    // stamps run from 1980-01-01 0:00:00 to 2099-12-31 23:59:58, and the attributes cover archive,
    // read-only, hidden, system and none.
    const std::vector<File> files = {
        {{"EMPTY.TXT"}, 0, kAttrArchive, 0x0000, 0x0021},
        {{"ONE.BIN"},
         1,
         kAttrArchive | kAttrReadOnly,
         (13 << 11) | (14 << 5) | 15,
         (41 << 9) | (2 << 5) | 28},
        {{"SECTOR.BIN"},
         512,
         kAttrHidden,
         (23 << 11) | (59 << 5) | 29,
         (119 << 9) | (12 << 5) | 31},
        {{"DATA", "ODD.BIN"},
         1025,
         kAttrArchive | kAttrSystem,
         (1 << 11) | (2 << 5) | 3,
         (10 << 9) | (7 << 5) | 4},
        {{"DATA", "DEEP", "BIG.BIN"},
         100000,
         0,
         (8 << 11) | (0 << 5) | 0,
         (45 << 9) | (1 << 5) | 1},
    };
    {
      // The inner block ends the drive's life before the tools open the image, so they do not read
      // it while changes are still held in the drive.
      auto drive = make_fixed_image_drive(std::make_unique<media::DiskImage>(image));
      ASSERT_TRUE(drive->make_directory({"DATA"}).ok());
      ASSERT_TRUE(drive->make_directory({"DATA", "DEEP"}).ok());
      // GONE and GONE.TXT differ only in the extension. Removing the file must leave the
      // directory, which the last two checks of this method confirm.
      ASSERT_TRUE(drive->make_directory({"GONE"}).ok());
      ASSERT_TRUE(
          testing_media::put_file(*drive, {"GONE.TXT"}, testing_media::pattern_bytes(3000)).ok());
      ASSERT_TRUE(drive->remove({"GONE.TXT"}).ok());
      for (size_t i = 0; i < files.size(); ++i) {
        auto file = drive->create(files[i].path, kAttrArchive);
        ASSERT_TRUE(file.ok());
        // The index goes into the pattern so that files differ in content as well as size. The
        // same call gives the expected bytes when the file is read back.
        const auto bytes = testing_media::pattern_bytes(files[i].size, static_cast<uint8_t>(i));
        // For EMPTY.TXT this writes nothing and returns 0. The file still gets its entry, because
        // close() writes one for a created file.
        ASSERT_EQ(*(*file)->write(bytes), bytes.size());
        // The stamp must follow the last write: a write clears stamp_given_, and close() would
        // then put in the current time.
        ASSERT_TRUE((*file)->set_stamp(files[i].time, files[i].date).ok());
        ASSERT_TRUE((*file)->close().ok());
        // Attributes are set after the close, because close() writes back the entry the open file
        // holds, with the attribute it was created with, over an earlier change.
        ASSERT_TRUE(drive->set_attributes(files[i].path, files[i].attribute).ok());
      }
      // Labels are padded with blanks to the 11 characters of a directory entry's name field.
      // Creating one and renaming it shows that the second replaces the first.
      ASSERT_TRUE(drive->create_label("FIRST      ").ok());
      ASSERT_TRUE(drive->rename_label("FIRST      ", "DISK NO 1  ").ok());
    }
    EXPECT_TRUE(fsck_clean(image));
    const ToolRun label = run_tool("mlabel", {"-s", "-i", image, "::"});
    EXPECT_NE(label.output.find("Volume label is DISK NO 1"), std::string::npos) << label.output;

    const std::filesystem::path out = dir_ / "out";
    std::filesystem::create_directories(out);
    // -s copies subdirectories too, -m carries the image's times over to the host files, which the
    // checks below rely on, and -n stops mcopy from asking before it overwrites.
    expect_tool_ok(run_tool("mcopy", {"-s", "-m", "-n", "-i", image, "::*", out.string()}));
    for (size_t i = 0; i < files.size(); ++i) {
      std::filesystem::path host = out;
      std::string tool_dir;
      // Builds the host path and the tool's directory together: DATA, DEEP, BIG.BIN gives
      // out/DATA/DEEP/BIG.BIN and "/DATA/DEEP". For a file in the root tool_dir stays empty.
      for (size_t c = 0; c < files[i].path.size(); ++c) {
        host /= files[i].path[c];
        if (c + 1 < files[i].path.size()) tool_dir += "/" + files[i].path[c];
      }
      // mcopy writes short names in lower case.
      std::filesystem::path found;
      // Paths are compared relative to out and in upper case, so the case of directories and file
      // names does not matter. Without a match found stays empty and the assertion below stops the
      // test.
      for (const auto& item : std::filesystem::recursive_directory_iterator(out)) {
        if (upper(std::filesystem::relative(item.path(), out).string()) ==
            upper(std::filesystem::relative(host, out).string())) {
          found = item.path();
        }
      }
      ASSERT_FALSE(found.empty()) << host;
      EXPECT_EQ(testing_media::read_file(found),
                testing_media::pattern_bytes(files[i].size, static_cast<uint8_t>(i)))
          << host;
      struct stat st {};
      ASSERT_EQ(::stat(found.c_str(), &st), 0);
      std::tm tm{};
      ::gmtime_r(&st.st_mtime, &tm);
      // tm counts from 1900 and FAT from 1980, hence the 80: 2021 is 121 in tm and 41 in the
      // entry.
      EXPECT_EQ(tm.tm_year - 80, files[i].date >> 9) << host;
      EXPECT_EQ(tm.tm_mon + 1, (files[i].date >> 5) & 15) << host;
      EXPECT_EQ(tm.tm_mday, files[i].date & 31) << host;
      EXPECT_EQ(tm.tm_hour, files[i].time >> 11) << host;
      EXPECT_EQ(tm.tm_min, (files[i].time >> 5) & 63) << host;
      // FAT keeps seconds in steps of two, so the stored 29 of SECTOR.BIN comes back as 58.
      EXPECT_EQ(tm.tm_sec, (files[i].time & 31) * 2) << host;
      EXPECT_EQ(mattrib_of(image, tool_dir + "/" + files[i].path.back()), files[i].attribute)
          << host;
      const auto shown = mdir_entries(image, tool_dir.empty() ? "/" : tool_dir);
      // Fatal, because at() below would throw for a name that is not there.
      ASSERT_EQ(shown.count(files[i].path.back()), 1u) << host;
      EXPECT_EQ(shown.at(files[i].path.back()).size, static_cast<int64_t>(files[i].size));
    }
    const auto root = mdir_entries(image, "/");
    EXPECT_EQ(root.count("GONE.TXT"), 0u);
    // -1 shows that GONE is still a directory.
    EXPECT_EQ(root.at("GONE").size, -1);
  }

  // gtest builds a new fixture object per test, so tests can use the same image name without
  // meeting each other's files.
  testing_media::ScratchDir dir_;
};

struct Maker {
  std::string name;
  bool mkfs;  // mkfs.fat -C -F 12, else mformat -C
  // Passed as it is to both tools: the block count of mkfs.fat, in units of 1 KiB, and the -f size
  // of mformat.
  int kilobytes;
};

class MadeByToolsTest : public ImageInteropTest, public ::testing::WithParamInterface<Maker> {};

// The tools fill the image, then the drive's view is compared with theirs entry by entry. Fixed
// expected values follow, so that an error shared by the listing and the helpers here would still
// show. Last, a file with a long name is removed through the drive.
TEST_P(MadeByToolsTest, InteropReadsWhatTheToolsShow) {
  const Maker& maker = GetParam();
  const std::string image = (dir_ / "made.img").string();
  if (maker.mkfs) {
    expect_tool_ok(
        run_tool("mkfs.fat", {"-C", "-F", "12", image, std::to_string(maker.kilobytes)}));
  } else {
    expect_tool_ok(
        run_tool("mformat", {"-C", "-f", std::to_string(maker.kilobytes), "-i", image, "::"}));
  }
  // The seconds are even because FAT cannot hold odd ones; 8 is stored as 4.
  const auto hello = host_file("hello.txt", {'h', 'i', '\r', '\n'}, 2021, 3, 4, 5, 6, 8);
  // This name does not fit 8.3, so mcopy stores long-name entries and a short alias with a '~',
  // which is used further down.
  const auto longname = host_file("a long file name.data", testing_media::pattern_bytes(5000), 1999,
                                  12, 31, 23, 59, 58);
  const auto inner =
      host_file("inner.bin", testing_media::pattern_bytes(70000, 5), 2010, 6, 15, 12, 30, 44);
  // -m keeps the host's modification time. Without it the entries would carry the time of the copy
  // and the fixed times below would not match.
  expect_tool_ok(run_tool("mcopy", {"-m", "-i", image, hello.string(), longname.string(), "::"}));
  expect_tool_ok(run_tool("mmd", {"-i", image, "::SUB"}));
  expect_tool_ok(run_tool("mcopy", {"-m", "-i", image, inner.string(), "::SUB"}));
  expect_tool_ok(run_tool("mlabel", {"-i", image, "::TOOLDISK"}));
  expect_tool_ok(run_tool("mattrib", {"-i", image, "+r", "+h", "::HELLO.TXT"}));
  // Clearing the archive bit here, while HELLO.TXT keeps it, covers both states.
  expect_tool_ok(run_tool("mattrib", {"-i", image, "+s", "-a", "::SUB/INNER.BIN"}));

  // Up to the remove near the end, the test only reads through this drive, so the tools can look
  // at the same image file beside it.
  auto drive = make_fixed_image_drive(std::make_unique<media::DiskImage>(image));
  for (const std::string dir : {"", "SUB"}) {
    const DrivePath path = dir.empty() ? DrivePath{} : DrivePath{dir};
    auto listing = drive->list(path);
    ASSERT_TRUE(listing.ok()) << dir;
    const auto shown = mdir_entries(image, dir.empty() ? "/" : "/" + dir);
    // With equal counts, finding each listed name in the tool's map is enough to show that neither
    // side has extra entries.
    ASSERT_EQ((*listing)->size(), shown.size()) << dir;
    for (const DirEntry& entry : **listing) {
      auto tool = shown.find(entry.name);
      ASSERT_NE(tool, shown.end()) << entry.name;
      EXPECT_EQ(tool->second.size, (entry.attribute & kAttrDirectory) ? -1 : int64_t{entry.size})
          << entry.name;
      EXPECT_EQ(tool->second.date, date_text(entry.date)) << entry.name;
      EXPECT_EQ(tool->second.time, time_text(entry.time)) << entry.name;
      // mattrib has no letter for a directory, so that bit is masked out before the comparison.
      EXPECT_EQ(mattrib_of(image, (dir.empty() ? "" : "/" + dir) + "/" + entry.name),
                entry.attribute & ~kAttrDirectory)
          << entry.name;
    }
  }
  const ToolRun label = run_tool("mlabel", {"-s", "-i", image, "::"});
  auto found = drive->find_label();
  ASSERT_TRUE(found.ok());
  // The drive returns the label with its padding, so the tool's line must contain the trailing
  // blanks as well.
  EXPECT_NE(label.output.find("Volume label is " + *found), std::string::npos) << label.output;
  EXPECT_EQ(*found, "TOOLDISK   ");
  // Seconds, which mdir does not show: the host times, in 2-second steps.
  EXPECT_EQ(drive->stat({"HELLO.TXT"})->time, (5 << 11) | (6 << 5) | 4);
  // 44 seconds are stored as 22.
  EXPECT_EQ(drive->stat({"SUB", "INNER.BIN"})->time, (12 << 11) | (30 << 5) | 22);
  EXPECT_EQ(drive->stat({"HELLO.TXT"})->attribute, kAttrArchive | kAttrReadOnly | kAttrHidden);
  EXPECT_EQ(*testing_media::get_file(*drive, {"SUB", "INNER.BIN"}),
            testing_media::pattern_bytes(70000, 5));
  EXPECT_EQ(*testing_media::get_file(*drive, {"HELLO.TXT"}),
            (std::vector<uint8_t>{'h', 'i', '\r', '\n'}));
  // The long name's entries go with its short entry.
  auto listing = drive->list({});
  // Which alias the tool chose is not assumed: it is the one name in the root with a '~'.
  std::string long_alias;
  for (const DirEntry& entry : **listing) {
    if (entry.name.find('~') != std::string::npos) long_alias = entry.name;
  }
  ASSERT_FALSE(long_alias.empty());
  EXPECT_EQ(*testing_media::get_file(*drive, {long_alias}), testing_media::pattern_bytes(5000));
  ASSERT_TRUE(drive->remove({long_alias}).ok());
  // Destroying the drive ends its use of the image before fsck.fat and mdir read the result of the
  // removal.
  drive.reset();
  EXPECT_TRUE(fsck_clean(image));
  const ToolRun after = run_tool("mdir", {"-a", "-i", image, "::"});
  // mdir prints a long name in its own case, so a lower-case "long" would mean that long-name
  // entries were left behind. The upper-case alias would not match.
  EXPECT_EQ(after.output.find("long"), std::string::npos) << after.output;
}

// The last argument turns the name field into the test's name, so it must be unique in the suite
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Makers, MadeByToolsTest,
    ::testing::Values(Maker{"mkfs360", true, 360}, Maker{"mkfs720", true, 720},
                      Maker{"mkfs1200", true, 1200}, Maker{"mkfs1440", true, 1440},
                      Maker{"mformat360", false, 360}, Maker{"mformat720", false, 720},
                      Maker{"mformat1200", false, 1200}, Maker{"mformat1440", false, 1440}),
    [](const ::testing::TestParamInfo<Maker>& param) { return param.param.name; });

struct Blank {
  std::string name;
  media::FloppyType type;
  bool mkfs;  // a mkfs.fat image (with an extended boot record) instead of our own format
};

class WrittenByDriveTest : public ImageInteropTest, public ::testing::WithParamInterface<Blank> {};

TEST_P(WrittenByDriveTest, InteropToolsReadWhatTheDriveWrote) {
  const Blank& blank = GetParam();
  const std::string image = (dir_ / "ours.img").string();
  // Gives mkfs.fat its size in KiB. A type added to the suite with mkfs set needs a line here, or
  // at() throws.
  static const std::map<media::FloppyType, int> kKilobytes = {{media::FloppyType::k360K, 360},
                                                              {media::FloppyType::k720K, 720},
                                                              {media::FloppyType::k1200K, 1200},
                                                              {media::FloppyType::k1440K, 1440}};
  if (blank.mkfs) {
    expect_tool_ok(
        run_tool("mkfs.fat", {"-C", "-F", "12", image, std::to_string(kKilobytes.at(blank.type))}));
  } else {
    ASSERT_TRUE(testing_media::write_floppy(image, blank.type));
  }
  write_files_and_check(image);
}

// Fills the disk with one file in a subdirectory, checks the short write, then removes the file
// and checks that its clusters come back.
TEST_P(WrittenByDriveTest, InteropAFullDiskIsFsckCleanAndFreedAgain) {
  const Blank& blank = GetParam();
  const std::string image = (dir_ / "full.img").string();
  ASSERT_TRUE(testing_media::write_floppy(image, blank.type));
  auto drive = make_fixed_image_drive(std::make_unique<media::DiskImage>(image));
  // Taken before D is made, so the count at the end can show the one cluster D keeps.
  const uint16_t total = drive->free_space()->free_clusters;
  ASSERT_TRUE(drive->make_directory({"D"}).ok());
  auto file = drive->create({"D", "FULL.BIN"}, kAttrArchive);
  ASSERT_TRUE(file.ok());
  // Larger than the biggest floppy here, which holds 1440 * 1024 = 1474560 bytes even before its
  // system areas.
  const auto bytes = testing_media::pattern_bytes(2000000);
  auto written = (*file)->write(bytes);
  ASSERT_TRUE(written.ok());
  // A full disk is not an error for write(): it stops adding clusters, writes what fits in those
  // it has and returns that count.
  EXPECT_LT(*written, bytes.size());
  ASSERT_TRUE((*file)->close().ok());
  EXPECT_EQ(drive->free_space()->free_clusters, 0);
  // The drive stays open for the removal, so its held changes must be written out before fsck.fat
  // reads the image.
  drive->flush();
  EXPECT_TRUE(fsck_clean(image));
  ASSERT_TRUE(drive->remove({"D", "FULL.BIN"}).ok());
  // The one cluster not given back belongs to directory D.
  EXPECT_EQ(drive->free_space()->free_clusters, total - 1);
  drive.reset();
  EXPECT_TRUE(fsck_clean(image));
  const ToolRun run = run_tool("fsck.fat", {"-n", image});
  // fsck.fat counts the directory as a file, so one file in one cluster is D alone. Clusters still
  // marked as used after the removal would raise the second number.
  EXPECT_NE(run.output.find("1 files, 1/"), std::string::npos) << run.output;
}

// Copies the image file while two files are open and treats the copy as the disk after a kill: it
// may need repair, but the file closed before must be whole. The original goes on, and both open
// files are abandoned.
TEST_F(ImageInteropTest, InteropAStopWhileWritingLosesNoClosedFile) {
  const std::string image = (dir_ / "stop.img").string();
  ASSERT_TRUE(testing_media::write_volume(image, testing_media::fat16_layout(40000)));
  auto drive = make_fixed_image_drive(std::make_unique<media::DiskImage>(image));
  const auto closed = testing_media::pattern_bytes(100000, 1);
  ASSERT_TRUE(drive->make_directory({"DIR"}).ok());
  ASSERT_TRUE(testing_media::put_file(*drive, {"DIR", "CLOSED.BIN"}, closed).ok());
  ASSERT_TRUE(
      testing_media::put_file(*drive, {"CUT.BIN"}, testing_media::pattern_bytes(50000)).ok());
  // A file being cut and rewritten, and a new one, both open when the process stops: so much is
  // written that part of it has reached the image file already.
  auto rewritten = drive->create({"CUT.BIN"}, kAttrArchive);
  ASSERT_TRUE(rewritten.ok());
  auto fresh = drive->create({"DIR", "OPEN.BIN"}, kAttrArchive);
  ASSERT_TRUE(fresh.ok());
  const auto big = testing_media::pattern_bytes(3000000, 2);
  ASSERT_EQ(*(*fresh)->write(big), big.size());
  ASSERT_EQ(*(*rewritten)->write(std::vector<uint8_t>(10000, 7)), 10000u);
  const std::string snapshot = (dir_ / "snapshot.img").string();
  // The copy has what has reached the image file by now. Data still held in the drive is missing
  // from it, as it would be after a kill.
  std::filesystem::copy_file(image, snapshot);
  (*fresh)->abandon();
  (*rewritten)->abandon();
  // Ends the drive after both files are abandoned, so the check of the original at the end sees
  // the finished deletions.
  drive.reset();

  // -a repairs without asking and -w writes the repairs at once. Exit code 0 means no errors and 1
  // means errors that were corrected, such as lost clusters of the open files; higher codes fail
  // the test.
  const ToolRun repair = run_tool("fsck.fat", {"-a", "-w", snapshot});
  EXPECT_TRUE(repair.exit_code == 0 || repair.exit_code == 1) << repair.output;
  // A second run must find nothing more, which shows that the first one repaired the copy
  // completely.
  EXPECT_TRUE(fsck_clean(snapshot));
  const std::filesystem::path out = dir_ / "closed.bin";
  expect_tool_ok(run_tool("mcopy", {"-n", "-i", snapshot, "::DIR/CLOSED.BIN", out.string()}));
  EXPECT_EQ(testing_media::read_file(out), closed);
  // abandon() deletes the entry and then frees the chain, for the file that was cut as well as the
  // new one, since create() made both.
  EXPECT_TRUE(fsck_clean(image)) << "the abandoned files are gone cleanly";
}

// Fixed disks made by mkfs.fat: FAT16 with the largest clusters, FAT32 with one and with eight
// sectors per cluster, and FAT32 with a single FAT.
struct FixedBlank {
  std::string name;
  std::vector<std::string> mkfs_options;
  int kilobytes;
};

class WrittenOnFixedDiskTest : public ImageInteropTest,
                               public ::testing::WithParamInterface<FixedBlank> {};

TEST_P(WrittenOnFixedDiskTest, InteropToolsReadWhatTheDriveWrote) {
  const std::string image = (dir_ / "fixed.img").string();
  // mkfs.fat takes its options first, then the image and last the size in KiB, which -C needs to
  // create the file.
  std::vector<std::string> arguments = {"-C"};
  arguments.insert(arguments.end(), GetParam().mkfs_options.begin(), GetParam().mkfs_options.end());
  arguments.push_back(image);
  arguments.push_back(std::to_string(GetParam().kilobytes));
  expect_tool_ok(run_tool("mkfs.fat", arguments));
  write_files_and_check(image);
}

// On FAT32 the root is a cluster chain like a subdirectory's. Seventy entries of 32 bytes take
// 2240 bytes, so with 512-byte clusters the root grows from one cluster to five.
TEST_P(WrittenOnFixedDiskTest, InteropARootThatGrowsAndFilesRemovedAgainStayFsckClean) {
  const std::string image = (dir_ / "fixed.img").string();
  std::vector<std::string> arguments = {"-C"};
  arguments.insert(arguments.end(), GetParam().mkfs_options.begin(), GetParam().mkfs_options.end());
  arguments.push_back(image);
  arguments.push_back(std::to_string(GetParam().kilobytes));
  expect_tool_ok(run_tool("mkfs.fat", arguments));
  constexpr int kFiles = 70;  // more than a cluster of 512 bytes, or 4 KiB, of root entries holds
  {
    auto drive = make_fixed_image_drive(std::make_unique<media::DiskImage>(image));
    const uint16_t free_before = drive->free_space()->free_clusters;
    for (int i = 0; i < kFiles; ++i) {
      // The size grows with the index: F0 is empty and F69 has 48300 bytes. The index also goes
      // into the pattern, so mixed-up chains would show as wrong bytes.
      const auto bytes = testing_media::pattern_bytes(700 * static_cast<size_t>(i), uint8_t(i));
      ASSERT_TRUE(testing_media::put_file(*drive, {"F" + std::to_string(i) + ".BIN"}, bytes).ok());
    }
    // Removing the even files leaves free slots between live entries in the root and gaps between
    // the chains of the others.
    for (int i = 0; i < kFiles; i += 2) {
      ASSERT_TRUE(drive->remove({"F" + std::to_string(i) + ".BIN"}).ok());
    }
    EXPECT_LT(drive->free_space()->free_clusters, free_before);
  }
  EXPECT_TRUE(fsck_clean(image));
  const auto root = mdir_entries(image, "/");
  // The odd numbers from 1 to 69 are 35 files.
  EXPECT_EQ(root.size(), static_cast<size_t>(kFiles / 2));
  for (int i = 1; i < kFiles; i += 2) {
    const std::string name = "F" + std::to_string(i) + ".BIN";
    ASSERT_EQ(root.count(name), 1u) << name;
    EXPECT_EQ(root.at(name).size, 700 * i) << name;
  }
  const std::filesystem::path out = dir_ / "f69.bin";
  expect_tool_ok(run_tool("mcopy", {"-n", "-i", image, "::F69.BIN", out.string()}));
  // F69 is the last and largest file, so its content shows that the removals around it did not
  // touch its chain.
  EXPECT_EQ(testing_media::read_file(out), testing_media::pattern_bytes(700 * 69, 69));
}

// The sizes keep the cluster counts in range for the FAT type asked for: 1048576 KiB in 64 KiB
// clusters is 16384, which FAT16 can number, while 70000 KiB in 512-byte clusters is about 140000
// and 600000 KiB in 4 KiB clusters about 150000, both above the FAT16 limit.
INSTANTIATE_TEST_SUITE_P(
    Fixed, WrittenOnFixedDiskTest,
    ::testing::Values(FixedBlank{"fat16clusters64k", {"-F", "16", "-s", "128"}, 1048576},
                      FixedBlank{"fat32", {"-F", "32", "-s", "1"}, 70000},
                      FixedBlank{"fat32clusters4k", {"-F", "32", "-s", "8"}, 600000},
                      FixedBlank{"fat32onefat", {"-F", "32", "-s", "1", "-f", "1"}, 70000}),
    [](const ::testing::TestParamInfo<FixedBlank>& param) { return param.param.name; });

INSTANTIATE_TEST_SUITE_P(Media, WrittenByDriveTest,
                         ::testing::Values(Blank{"ours360", media::FloppyType::k360K, false},
                                           Blank{"ours720", media::FloppyType::k720K, false},
                                           Blank{"ours1200", media::FloppyType::k1200K, false},
                                           Blank{"ours1440", media::FloppyType::k1440K, false},
                                           Blank{"mkfs720", media::FloppyType::k720K, true},
                                           Blank{"mkfs1440", media::FloppyType::k1440K, true}),
                         [](const ::testing::TestParamInfo<Blank>& param) {
                           return param.param.name;
                         });

}  // namespace
}  // namespace dos
