/*
 * Runs one set of tests against each kind of drive passed in as a parameter, so that drives with
 * different storage must give the same answers. SetUp mounts a fresh drive as C: and puts a
 * DosFrontEnd over it; the tests then drive the DOS calls through dos(), and the long-name and
 * listing-generation tests reach under it through drive(). Paths, finds and handles go from the
 * front end through the drive table to the drive, and failures come back as a return value plus an
 * error number. That number stays set until it is cleared or an open succeeds, so tests clear it
 * before an operation whose number they check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "console/interrupt.h"
#include "dos/dos_error.h"
#include "dos/find_data.h"
#include "testing/dos/dos_date_time.h"
#include "testing/dos/drive_contract.h"
#include "testing/dos/fault_drive.h"

using dos::DosError;
using dos::FileHandle;
using dos::kNoHandle;
using dos::OpenMode;
using dos::SeekOrigin;

namespace {

// Gives the same int16_t that error_number() is compared with, so that expected and actual values
// have one type in the tables below.
constexpr int16_t number(DosError error) { return dos::error_number(error); }

// A view without a copy: the text must outlive the call it is passed to. The length comes from the
// view and not from a terminator, so zero bytes would be written too.
std::span<const uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

using testkit::dos_date;
using testkit::dos_time;

}  // namespace

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ContractDrive, the global one. Without it a failing test would show the parameter as raw bytes.
void PrintTo(const ContractDrive& drive, std::ostream* out) { *out << drive.name; }

// GoogleTest needs these suffixes to be unique within one instantiation, so two drives listed
// together may not share a name.
std::string ContractDriveName(const ::testing::TestParamInfo<ContractDrive>& info) {
  return info.param.name;
}

// A fatal failure here makes GoogleTest skip the test body, so the tests may use dos() and drive()
// without checking them.
void DriveContractTest::SetUp() {
  std::unique_ptr<dos::Drive> drive = GetParam().make(scratch_.subdir("c"));
  ASSERT_NE(drive, nullptr);
  drives_.mount('C', std::move(drive));
  // Paths without a drive letter, such as "*.DAT" or "THREE", and drive number 0 are resolved
  // against the current drive, so it has to be set before a test runs.
  ASSERT_TRUE(drives_.set_current_drive('C'));
  // Made last, once C: is mounted and current. Drives mounted later still count: tests add D: and
  // E: to the same table afterwards and reach them through this front end. Being the last member,
  // it is also destroyed before the console and the table.
  dos_ = std::make_unique<dos::DosFrontEnd>(drives_, console_, "C:\\TRASKO.EXE");
}

// The pending interrupt lives outside the fixture and is not renewed with it, so one left over
// would end the next test's program as well.
void DriveContractTest::TearDown() { console::clear_interrupt(); }

// Uses a scratch directory of its own, so that C: and D: share no files, and leaves C: as the
// current drive. A failed assertion ends only this helper, not the calling test.
void DriveContractTest::mount_second_drive() {
  std::unique_ptr<dos::Drive> drive = GetParam().make(scratch_.subdir("d"));
  ASSERT_NE(drive, nullptr);
  drives_.mount('D', std::move(drive));
}

// The attribute is given at creation and the handle from create stays writable, so a file can be
// made read-only (0x21) and filled in one go. Calling this again on that path fails, because
// create refuses to replace a read-only file.
void DriveContractTest::write_file(std::string_view path, std::string_view content,
                                   uint8_t attribute) {
  const FileHandle handle = dos().create(path, attribute);
  ASSERT_NE(handle, kNoHandle) << path << ": error " << dos().error_number();
  EXPECT_EQ(dos().write(handle, bytes(content)), content.size()) << path;
  EXPECT_TRUE(dos().close(handle)) << path << ": error " << dos().error_number();
}

// Returns a value, so it can't use the ASSERT macros, which need a void function; a failed open is
// reported and gives "". The last read comes up short, which leaves kShortRead as the error number
// after a successful call.
std::string DriveContractTest::read_file(std::string_view path) {
  const FileHandle handle = dos().open(path, OpenMode::kRead);
  EXPECT_NE(handle, kNoHandle) << path << ": error " << dos().error_number();
  if (handle == kNoHandle) return "";
  std::string content;
  uint8_t buffer[4096];
  for (;;) {
    const uint32_t count = dos().read(handle, buffer);
    content.append(reinterpret_cast<const char*>(buffer), count);
    // A count below the buffer size marks the end. A file of 10003 bytes is read as 4096, 4096 and
    // 1811; one of exactly 4096 bytes takes a second read that gives 0.
    if (count < sizeof buffer) break;
  }
  EXPECT_TRUE(dos().close(handle));
  return content;
}

void DriveContractTest::make_directory(std::string_view path) {
  ASSERT_TRUE(dos().make_directory(path)) << path << ": error " << dos().error_number();
}

// The search keeps its place in area, so the same object has to go from find_first to each
// find_next. A search that fails at once gives an empty list whatever the reason; tests that care
// about the reason look at error_number().
std::vector<std::string> DriveContractTest::find_names(std::string_view pattern,
                                                       uint8_t attributes) {
  std::vector<std::string> names;
  dos::FindData area;
  for (bool found = dos().find_first(pattern, attributes, area); found;
       found = dos().find_next(area)) {
    names.push_back(area.name_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// With a pattern this gives the first match in the drive's own order, so a pattern is useful only
// where one entry can match. The default mask 0x37 lets hidden, system and directory entries
// through.
dos::FindData DriveContractTest::find_one(std::string_view path, uint8_t attributes) {
  dos::FindData area;
  EXPECT_TRUE(dos().find_first(path, attributes, area))
      << path << ": error " << dos().error_number();
  return area;
}

// --- finds

using Names = std::vector<std::string>;

// The hidden (0x02), system (0x04) and directory (0x10) bits of an entry must all be in the mask
// for it to be found; read-only and archive never keep it out. S.SYS with 0x24 is therefore
// missing under mask 0x13, while R.TXT with 0x21 is found even under mask 0x00.
TEST_P(DriveContractTest, FindAppliesTheAttributeMaskAndThePattern) {
  write_file("C:\\A.TXT", "a");
  write_file("C:\\B.DAT", "b");
  write_file("C:\\H.TXT", "h");
  write_file("C:\\S.SYS", "s");
  write_file("C:\\R.TXT", "r");
  write_file("C:\\NOEXT", "n");
  make_directory("C:\\SUB");
  make_directory("C:\\HSUB");
  ASSERT_TRUE(dos().set_attributes("C:\\H.TXT", 0x22));
  ASSERT_TRUE(dos().set_attributes("C:\\S.SYS", 0x24));
  ASSERT_TRUE(dos().set_attributes("C:\\R.TXT", 0x21));
  // The directory bit is not passed but stays set, so HSUB becomes 0x12. It needs both bits in the
  // mask: 0x13 finds it and 0x10 does not.
  ASSERT_TRUE(dos().set_attributes("C:\\HSUB", 0x02));

  // A "*" without a dot matches only names without an extension, so it gives NOEXT and the two
  // directories but not A.TXT. Each "?" stands at a fixed place: "?SUB" finds HSUB but not SUB.
  // The last case has no drive or directory and searches the current one.
  struct Case {
    const char* pattern;
    uint8_t attributes;
    Names names;
  } cases[] = {
      {"C:\\*.*", 0x27, {"A.TXT", "B.DAT", "H.TXT", "NOEXT", "R.TXT", "S.SYS"}},
      {"C:\\*.*", 0x37, {"A.TXT", "B.DAT", "H.TXT", "HSUB", "NOEXT", "R.TXT", "S.SYS", "SUB"}},
      {"C:\\*.*", 0x13, {"A.TXT", "B.DAT", "H.TXT", "HSUB", "NOEXT", "R.TXT", "SUB"}},
      {"C:\\*.*", 0x00, {"A.TXT", "B.DAT", "NOEXT", "R.TXT"}},
      {"C:\\*.*", 0x10, {"A.TXT", "B.DAT", "NOEXT", "R.TXT", "SUB"}},
      {"C:\\*.TXT", 0x27, {"A.TXT", "H.TXT", "R.TXT"}},
      {"C:\\*", 0x37, {"HSUB", "NOEXT", "SUB"}},
      {"C:\\?.*", 0x27, {"A.TXT", "B.DAT", "H.TXT", "R.TXT", "S.SYS"}},
      {"C:\\?SUB", 0x37, {"HSUB"}},
      {"c:\\a.txt", 0x27, {"A.TXT"}},
      {"C:\\SUB", 0x37, {"SUB"}},
      {"C:\\SUB", 0x27, {}},
      {"C:\\HSUB", 0x13, {"HSUB"}},
      {"C:\\HSUB", 0x10, {}},
      {"C:\\S.SYS", 0x27, {"S.SYS"}},
      {"C:\\S.SYS", 0x13, {}},
      {"C:\\*.XYZ", 0x37, {}},
      {"C:\\NONE.TXT", 0x37, {}},
      {"*.DAT", 0x27, {"B.DAT"}},
  };
  for (const Case& c : cases) {
    dos().clear_error();
    // The cast makes the mask print as a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(find_names(c.pattern, c.attributes), c.names)
        << c.pattern << " mask " << int{c.attributes};
  }
}

TEST_P(DriveContractTest, FindGivesTheEntryAsDosShowsIt) {
  write_file("C:\\DATA.TXT", "12345");
  // The words are 13 * 2048 + 45 * 32 + 58 / 2 = 28093 for the time and, in the next line, 21 *
  // 512 + 9 * 32 + 30 = 11070 for the date. The second is even, so the 2-second steps hold it
  // exactly.
  const uint16_t time = dos_time(13, 45, 58);
  const uint16_t date = dos_date(2001, 9, 30);
  const FileHandle handle = dos().open("C:\\DATA.TXT", OpenMode::kReadWrite);
  ASSERT_NE(handle, kNoHandle);
  // Set on the open handle, with no write after it; the close that follows must keep this stamp
  // and not put the current time in its place.
  ASSERT_TRUE(dos().set_file_stamp(handle, time, date));
  ASSERT_TRUE(dos().close(handle));
  make_directory("C:\\DIR");

  const dos::FindData file = find_one("C:\\*.TXT");
  EXPECT_EQ(file.name_string(), "DATA.TXT");
  EXPECT_EQ(file.size, 5u);
  EXPECT_EQ(file.attribute, 0x20);
  EXPECT_EQ(file.time, time);
  EXPECT_EQ(file.date, date);
  const dos::FindData dir = find_one("C:\\DIR");
  // Only the directory bit is compared, so a drive may give a directory other attributes as well.
  EXPECT_EQ(dir.attribute & 0x10, 0x10);
  EXPECT_EQ(dir.size, 0u);
}

TEST_P(DriveContractTest, FindReportsNoMatchMissingPathAndNoMoreFiles) {
  write_file("C:\\ONE.TXT", "1");
  // What decides the number is where the path breaks. A missing last name is kFileNotFound, but a
  // directory part that is missing, is really a file (ONE.TXT) or holds a wildcard is
  // kPathNotFound, even if the last name exists elsewhere.
  struct Case {
    const char* pattern;
    int16_t error;
  } cases[] = {
      {"C:\\*.DAT", number(DosError::kFileNotFound)},
      {"C:\\MISSING.TXT", number(DosError::kFileNotFound)},
      {"C:\\NODIR\\*.*", number(DosError::kPathNotFound)},
      {"C:\\NODIR\\ONE.TXT", number(DosError::kPathNotFound)},
      {"C:\\ONE.TXT\\*.*", number(DosError::kPathNotFound)},
      {"C:\\A*B\\*.*", number(DosError::kPathNotFound)},
      {"Q:\\*.*", number(DosError::kInvalidDrive)},
  };
  for (const Case& c : cases) {
    dos::FindData area;
    dos().clear_error();
    EXPECT_FALSE(dos().find_first(c.pattern, 0x37, area)) << c.pattern;
    EXPECT_EQ(dos().error_number(), c.error) << c.pattern;
  }
  dos::FindData area;
  // The drive holds one file, so the first step succeeds and the next one runs out. Running out
  // has its own number, kNoMoreFiles, unlike a search that matched nothing from the start.
  ASSERT_TRUE(dos().find_first("C:\\*.*", 0x27, area));
  EXPECT_FALSE(dos().find_next(area));
  EXPECT_EQ(dos().error_number(), dos::DosFrontEnd::kNoMoreFiles);
  EXPECT_FALSE(dos().find_next(area));  // and stays ended
}

TEST_P(DriveContractTest, FindNextKeepsItsPlaceAcrossOtherFinds) {
  const Names all = {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT"};
  for (const std::string& name : all) write_file("C:\\" + name, name);
  // DEST has no .TXT extension and the mask 0x27 has no directory bit, so it can't turn up in the
  // outer search.
  make_directory("C:\\DEST");
  write_file("C:\\DEST\\C.TXT", "old");

  Names seen;
  dos::FindData source;
  // The outer search must depend on nothing but its own area. If a drive kept one current search
  // for all callers, the inner finds would move or end it.
  for (bool found = dos().find_first("C:\\*.TXT", 0x27, source); found;
       found = dos().find_next(source)) {
    seen.push_back(source.name_string());
    // What the directory pass does between two finds next: look the file up at the destination,
    // with a pattern and without, in areas of their own.
    dos::FindData lookup;
    // The result is ignored on purpose: only C.TXT exists in DEST, so the outer search has to
    // survive lookups that fail as well as one that succeeds.
    dos().find_first("C:\\DEST\\" + source.name_string(), 0x37, lookup);
    dos::FindData other;
    if (dos().find_first("C:\\DEST\\*.*", 0x37, other)) {
      while (dos().find_next(other)) {
      }
    }
  }
  // Sorting allows any find order, while comparing whole lists still catches a name that was
  // skipped or given twice.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, all);
}

// --- files

TEST_P(DriveContractTest, FilesAreCreatedWrittenSeekedAndReadBack) {
  std::string content;
  // The letters repeat every 26 bytes, so the byte at a position can be worked out: offset 26 is
  // 'A' again.
  for (int i = 0; i < 10000; ++i) content += static_cast<char>('A' + i % 26);
  const FileHandle handle = dos().create("C:\\FILE.DAT", 0x20);
  ASSERT_NE(handle, kNoHandle);
  // DOS handles 0 to 4 are the standard devices, so the first file gets 5 or higher.
  EXPECT_GE(handle, 5);
  EXPECT_EQ(dos().write(handle, bytes(content)), content.size());
  EXPECT_EQ(dos().file_size(handle), content.size());

  // The order of the cases matters, because kCurrent counts from where the previous read stopped:
  // 100 + 8 + 50 = 158. The case from the end gives 10000 - 10 = 9990.
  struct Case {
    int32_t offset;
    SeekOrigin origin;
    uint32_t position;
  } cases[] = {
      {100, SeekOrigin::kStart, 100},
      {50, SeekOrigin::kCurrent, 158},  // after the 8 bytes read at 100,
      {-10, SeekOrigin::kEnd, 9990},
      {0, SeekOrigin::kStart, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos().seek(handle, c.offset, c.origin), c.position) << c.offset;
    uint8_t buffer[8];
    const uint32_t count = dos().read(handle, buffer);
    // Asserted, not just expected, because the count is then used as the length of the text to
    // compare. The minimum allows for a case placed fewer than 8 bytes before the end.
    ASSERT_EQ(count, std::min<uint32_t>(8, 10000 - c.position)) << c.offset;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count),
              content.substr(c.position, count));
  }
  // file_size keeps the position: the next read goes on where the last one ended.
  EXPECT_EQ(dos().seek(handle, 26, SeekOrigin::kStart), 26u);
  EXPECT_EQ(dos().file_size(handle), 10000u);
  uint8_t one = 0;
  EXPECT_EQ(dos().read(handle, {&one, 1}), 1u);
  EXPECT_EQ(one, 'A');
  // Writing in the middle replaces bytes; past the end it extends the file.
  EXPECT_EQ(dos().seek(handle, 0, SeekOrigin::kStart), 0u);
  EXPECT_EQ(dos().write(handle, bytes("xyz")), 3u);
  // Seeking to the end returns the size, still 10000, which shows that the three bytes written at
  // the start replaced others and inserted none.
  EXPECT_EQ(dos().seek(handle, 0, SeekOrigin::kEnd), 10000u);
  EXPECT_EQ(dos().write(handle, bytes("END")), 3u);
  EXPECT_TRUE(dos().close(handle));

  // The length is 10000 + 3 = 10003: "xyz" takes the place of "ABC" and "END" is added after the
  // last letter.
  EXPECT_EQ(read_file("C:\\FILE.DAT"), "xyz" + content.substr(3) + "END");
  EXPECT_EQ(find_one("C:\\FILE.DAT").size, 10003u);
}

TEST_P(DriveContractTest, ReadingPastTheEndIsAShortRead) {
  write_file("C:\\SHORT.TXT", "12345");
  const FileHandle handle = dos().open("C:\\SHORT.TXT", OpenMode::kRead);
  ASSERT_NE(handle, kNoHandle);
  uint8_t buffer[4] = {};
  // A full buffer is no error, although just one byte is left in the file.
  EXPECT_EQ(dos().read(handle, buffer), 4u);
  EXPECT_EQ(dos().error_number(), 0);
  EXPECT_EQ(dos().read(handle, buffer), 1u);
  // The byte that was left is delivered and the error number is set all the same, so a caller has
  // to use the count even when an error is reported.
  EXPECT_EQ(dos().error_number(), number(DosError::kShortRead));
  // Cleared so that the next check sees the number set by the read of 0 bytes and not the one from
  // before.
  dos().clear_error();
  EXPECT_EQ(dos().read(handle, buffer), 0u);
  EXPECT_EQ(dos().error_number(), number(DosError::kShortRead));
  EXPECT_TRUE(dos().close(handle));
}

TEST_P(DriveContractTest, CreateTruncatesAnExistingFile) {
  write_file("C:\\F.TXT", "a long first content");
  // The same file in lower case, with shorter content. If create did not truncate, the old tail
  // would remain and the file would read "shortg first content".
  write_file("c:\\f.txt", "short");
  EXPECT_EQ(read_file("C:\\F.TXT"), "short");
  EXPECT_EQ(find_names("C:\\*.*", 0x37), Names{"F.TXT"});
}

TEST_P(DriveContractTest, LongComponentsAreCutAsDosCutsThem) {
  // The base name is cut to 8 characters and the extension to 3, giving LONGFILE.TEX. The other
  // long name read below is cut to the same result, so it reaches this file.
  write_file("C:\\LONGFILENAME.TEXT", "cut");
  EXPECT_EQ(find_names("C:\\*.*", 0x27), Names{"LONGFILE.TEX"});
  EXPECT_EQ(read_file("C:\\LONGFILEXYZ.TEXXX"), "cut");
}

TEST_P(DriveContractTest, FileErrorsGiveTheirNumbers) {
  write_file("C:\\RO.TXT", "r", 0x21);
  write_file("C:\\FILE.TXT", "f");
  make_directory("C:\\DIR");
  // 3 + 70 + 6 = 79 characters. The lambda that uses it captures it by reference, so it has to
  // live as long as the table.
  const std::string too_long = "C:\\" + std::string(70, 'A') + "\\B.TXT";
  // The lambdas turn the different signs of failure, a negative handle, a false or a count of 0,
  // into one bool, so that a single loop can check them all.
  struct Case {
    const char* what;
    std::function<bool(dos::DosServices&)> op;  // true when the operation failed
    int16_t error;
  } cases[] = {
      {"open a missing file", [](auto& d) { return d.open("C:\\NONE.TXT", OpenMode::kRead) < 0; },
       number(DosError::kFileNotFound)},
      {"open in a missing directory",
       [](auto& d) { return d.open("C:\\NODIR\\A.TXT", OpenMode::kRead) < 0; },
       number(DosError::kPathNotFound)},
      {"open through a file",
       [](auto& d) { return d.open("C:\\FILE.TXT\\A", OpenMode::kRead) < 0; },
       number(DosError::kPathNotFound)},
      {"open a path too long", [&](auto& d) { return d.open(too_long, OpenMode::kRead) < 0; },
       number(DosError::kPathNotFound)},
      {"open an empty path", [](auto& d) { return d.open("", OpenMode::kRead) < 0; },
       number(DosError::kPathNotFound)},
      {"open a forbidden name", [](auto& d) { return d.open("C:\\A|B", OpenMode::kRead) < 0; },
       number(DosError::kPathNotFound)},
      {"open a directory", [](auto& d) { return d.open("C:\\DIR", OpenMode::kRead) < 0; },
       number(DosError::kAccessDenied)},
      {"open a read-only file for writing",
       [](auto& d) { return d.open("C:\\RO.TXT", OpenMode::kWrite) < 0; },
       number(DosError::kAccessDenied)},
      {"open on an invalid drive", [](auto& d) { return d.open("Q:\\A.TXT", OpenMode::kRead) < 0; },
       number(DosError::kInvalidDrive)},
      {"create in a missing directory",
       [](auto& d) { return d.create("C:\\NODIR\\A.TXT", 0x20) < 0; },
       number(DosError::kPathNotFound)},
      {"create over a read-only file", [](auto& d) { return d.create("C:\\RO.TXT", 0x20) < 0; },
       number(DosError::kAccessDenied)},
      {"create over a directory", [](auto& d) { return d.create("C:\\DIR", 0x20) < 0; },
       number(DosError::kAccessDenied)},
      {"create with wildcards", [](auto& d) { return d.create("C:\\*.TXT", 0x20) < 0; },
       number(DosError::kPathNotFound)},
      {"make an existing directory", [](auto& d) { return !d.make_directory("C:\\DIR"); },
       number(DosError::kAccessDenied)},
      {"make over a file", [](auto& d) { return !d.make_directory("C:\\FILE.TXT"); },
       number(DosError::kAccessDenied)},
      {"make in a missing directory", [](auto& d) { return !d.make_directory("C:\\NODIR\\X"); },
       number(DosError::kPathNotFound)},
      {"change to a missing directory", [](auto& d) { return !d.change_directory("C:\\NODIR"); },
       number(DosError::kPathNotFound)},
      {"change to a file", [](auto& d) { return !d.change_directory("C:\\FILE.TXT"); },
       number(DosError::kPathNotFound)},
      {"attributes of a missing file",
       [](auto& d) { return !d.set_attributes("C:\\NONE.TXT", 0x20); },
       number(DosError::kFileNotFound)},
      {"read a handle never opened",
       [](auto& d) {
         // The buffer only gives the call something to fill. A count of 0 would also be the answer
         // at the end of a file, so it is the error number that shows the handle was refused.
         uint8_t b[1];
         return d.read(12, b) == 0;
       },
       number(DosError::kInvalidHandle)},
      {"write a standard device handle", [](auto& d) { return d.write(4, bytes("x")) == 0; },
       number(DosError::kInvalidHandle)},
      {"stamp a handle out of range",
       [](auto& d) { return !d.set_file_stamp(99, 0, dos_date(1990, 1, 1)); },
       number(DosError::kInvalidHandle)},
  };
  for (const Case& c : cases) {
    // The setup and the earlier cases may have left a number behind; only one set by this
    // operation may count.
    dos().clear_error();
    EXPECT_TRUE(c.op(dos())) << c.what;
    EXPECT_EQ(dos().error_number(), c.error) << c.what;
  }
  // Nothing was changed by the failures.
  EXPECT_EQ(read_file("C:\\RO.TXT"), "r");
  // The list also shows that no refused create or make_directory left a new entry behind.
  EXPECT_EQ(find_names("C:\\*.*", 0x37), (Names{"DIR", "FILE.TXT", "RO.TXT"}));
}

// The limit itself is not fixed here: the loop opens one file again and again until the drive's
// front end refuses, then checks what the refusal looks like.
TEST_P(DriveContractTest, HandlesRunOutWithTooManyOpenFiles) {
  write_file("C:\\F.TXT", "f");
  std::vector<FileHandle> handles;
  for (;;) {
    const FileHandle handle = dos().open("C:\\F.TXT", OpenMode::kRead);
    if (handle == kNoHandle) break;
    handles.push_back(handle);
    // Ends the loop if handles never run out; without it such a failure would hang the test.
    ASSERT_LT(handles.size(), 300u);
  }
  EXPECT_EQ(dos().error_number(), number(DosError::kTooManyOpenFiles));
  // create draws on the same pool of handles as open, so it fails with the same number.
  EXPECT_EQ(dos().create("C:\\G.TXT", 0x20), kNoHandle);
  EXPECT_EQ(dos().error_number(), number(DosError::kTooManyOpenFiles));
  ASSERT_FALSE(handles.empty());
  EXPECT_EQ(handles.front(), 5);
  // A closed handle is free again, and reading it before that reopen is an invalid handle.
  EXPECT_TRUE(dos().close(handles.back()));
  uint8_t buffer[1];
  EXPECT_EQ(dos().read(handles.back(), buffer), 0u);
  EXPECT_EQ(dos().error_number(), number(DosError::kInvalidHandle));
  // The handle just closed is the only free one, so open has to give the same number again. That
  // also makes the list valid for closing every handle in the last loop.
  EXPECT_EQ(dos().open("C:\\F.TXT", OpenMode::kRead), handles.back());
  for (FileHandle handle : handles) EXPECT_TRUE(dos().close(handle));
}

TEST_P(DriveContractTest, ClosingAHandleNotOpenDoesNothing) {
  // Any number other than 0 would do; it is there to show that a refused close neither sets nor
  // clears the error number.
  dos().set_error_number(7);
  EXPECT_FALSE(dos().close(kNoHandle));
  EXPECT_FALSE(dos().close(9));
  EXPECT_EQ(dos().error_number(), 7);
}

TEST_P(DriveContractTest, OpenClearsTheErrorNumberFirst) {
  write_file("C:\\F.TXT", "f");
  dos().set_error_number(99);
  const FileHandle handle = dos().open("C:\\F.TXT", OpenMode::kRead);
  EXPECT_NE(handle, kNoHandle);
  EXPECT_EQ(dos().error_number(), 0);
  EXPECT_TRUE(dos().close(handle));
  // Other operations that succeed leave it as it is.
  dos().set_error_number(99);
  // This runs a create, a write and a close, and the 99 outlives all three. A leftover number
  // therefore says nothing about them; their return values do.
  write_file("C:\\G.TXT", "g");
  EXPECT_EQ(dos().error_number(), 99);
}

// --- deletes

TEST_P(DriveContractTest, DeleteByPatternRemovesEveryMatchingFile) {
  // A pattern delete goes on past a file it can't delete and reports it at the end. For "*.TXT",
  // A, B and the hidden H go, the read-only R.TXT stays and makes the result kAccessDenied.
  // Directories don't count as matches: DIR.TXT survives every pattern, and naming it alone gives
  // kFileNotFound.
  struct Case {
    const char* pattern;
    bool result;
    int16_t error;
    Names left;
  } cases[] = {
      {"C:\\*.TXT", false, number(DosError::kAccessDenied), {"C.DAT", "DIR.TXT", "R.TXT"}},
      {"C:\\?.DAT", true, 0, {"A.TXT", "B.TXT", "DIR.TXT", "H.TXT", "R.TXT"}},
      {"C:\\*.*", false, number(DosError::kAccessDenied), {"DIR.TXT", "R.TXT"}},
      {"C:\\B.TXT", true, 0, {"A.TXT", "C.DAT", "DIR.TXT", "H.TXT", "R.TXT"}},
      {"C:\\NONE.*",
       false,
       number(DosError::kFileNotFound),
       {"A.TXT", "B.TXT", "C.DAT", "DIR.TXT", "H.TXT", "R.TXT"}},
      {"C:\\DIR.TXT",
       false,
       number(DosError::kFileNotFound),
       {"A.TXT", "B.TXT", "C.DAT", "DIR.TXT", "H.TXT", "R.TXT"}},
      {"C:\\NODIR\\*.*",
       false,
       number(DosError::kPathNotFound),
       {"A.TXT", "B.TXT", "C.DAT", "DIR.TXT", "H.TXT", "R.TXT"}},
  };
  for (const Case& c : cases) {
    // Mask 0x27 leaves out directories, so DIR.TXT stays from one case to the next and only files
    // are removed.
    for (const std::string& name : find_names("C:\\*.*", 0x27)) {
      // R.TXT is read-only after an earlier case and could not be deleted until this is taken off.
      ASSERT_TRUE(dos().set_attributes("C:\\" + name, 0x20));
      ASSERT_TRUE(dos().delete_files("C:\\" + name));
    }
    for (const char* name : {"A.TXT", "B.TXT", "C.DAT", "H.TXT", "R.TXT"}) {
      write_file(std::string("C:\\") + name, name);
    }
    ASSERT_TRUE(dos().set_attributes("C:\\H.TXT", 0x22));
    ASSERT_TRUE(dos().set_attributes("C:\\R.TXT", 0x21));
    // From the second case on the directory is already there and this call fails, so its result is
    // not checked. The error number it leaves is cleared just below.
    dos().make_directory("C:\\DIR.TXT");

    dos().clear_error();
    EXPECT_EQ(dos().delete_files(c.pattern), c.result) << c.pattern;
    EXPECT_EQ(dos().error_number(), c.error) << c.pattern;
    // Mask 0x37 shows hidden files and directories too, so everything that was left is compared.
    // The expected names have to be written in sorted order.
    EXPECT_EQ(find_names("C:\\*.*", 0x37), c.left) << c.pattern;
  }
}

// --- directories

TEST_P(DriveContractTest, MakeAndChangeDirectoryFollowTheCurrentDirectory) {
  make_directory("C:\\ONE");
  make_directory("C:\\ONE\\TWO");
  EXPECT_EQ(dos().current_directory(0), "\\");
  EXPECT_TRUE(dos().change_directory("C:\\ONE"));
  EXPECT_EQ(dos().current_directory(0), "\\ONE");
  // Drive numbers start with 1 for A:, so 3 is C:, while 0 means the current drive. Both must
  // answer alike here.
  EXPECT_EQ(dos().current_directory(3), "\\ONE");
  make_directory("THREE");  // relative to \ONE
  write_file("THREE\\F.TXT", "f");
  EXPECT_EQ(read_file("C:\\ONE\\THREE\\F.TXT"), "f");
  // A search in a subdirectory gives no "." or ".." entries.
  EXPECT_EQ(find_names("*.*", 0x37), (Names{"THREE", "TWO"}));

  // The cases form one walk, each starting where the last one ended, so they can't be reordered
  // alone. From \ONE, "..\..\.." climbs further than there are levels and stops at the root. A
  // failed change leaves the current directory as it was.
  struct Case {
    const char* path;
    bool ok;
    const char* current;
  } cases[] = {
      {"TWO", true, "\\ONE\\TWO"},
      {"..", true, "\\ONE"},
      {"..\\..\\..", true, "\\"},
      {"ONE\\THREE", true, "\\ONE\\THREE"},
      {"\\", true, "\\"},
      {"NOPE", false, "\\"},
      {"c:\\one\\two\\", true, "\\ONE\\TWO"},
      {".", true, "\\ONE\\TWO"},
      {"\\ONE\\NOPE", false, "\\ONE\\TWO"},
      {"C:..", true, "\\ONE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos().change_directory(c.path), c.ok) << c.path;
    EXPECT_EQ(dos().current_directory(0), c.current) << c.path;
  }
}

// A ".." at the root stays at the root. On a drive kept in a host directory, anything else would
// let a DOS path reach host files outside it.
TEST_P(DriveContractTest, NoPathLeavesTheRoot) {
  write_file("C:\\IN.TXT", "inside");
  EXPECT_EQ(find_names("C:\\..\\..\\*.*", 0x37), Names{"IN.TXT"});
  EXPECT_EQ(find_names("..\\*.*", 0x37), Names{"IN.TXT"});
  EXPECT_EQ(read_file("C:\\..\\IN.TXT"), "inside");
  EXPECT_TRUE(dos().change_directory("C:\\..\\.."));
  EXPECT_EQ(dos().current_directory(0), "\\");
  // Created through ".." and then found in the root listing, so writes are held to the root just
  // as finds and reads are.
  write_file("..\\OUT.TXT", "made at the root");
  EXPECT_EQ(find_names("C:\\*.*", 0x37), (Names{"IN.TXT", "OUT.TXT"}));
}

TEST_P(DriveContractTest, EachDriveKeepsItsOwnCurrentDirectory) {
  mount_second_drive();
  make_directory("C:\\CDIR");
  make_directory("D:\\DDIR");
  // Changing the directory of D: does not make D: current; only select_drive does that, so paths
  // without a letter still go to C:.
  EXPECT_TRUE(dos().change_directory("D:\\DDIR"));
  EXPECT_EQ(dos().current_drive(), 'C');
  EXPECT_EQ(dos().current_directory(0), "\\");
  EXPECT_EQ(dos().current_directory(4), "\\DDIR");
  EXPECT_TRUE(dos().change_directory("CDIR"));
  EXPECT_EQ(dos().current_directory(3), "\\CDIR");
  EXPECT_EQ(dos().current_directory(4), "\\DDIR");

  // There is no backslash after the colon, so the path starts at \DDIR and not at the root of D:.
  write_file("D:F.TXT", "on d");  // relative to D:'s current directory
  EXPECT_EQ(read_file("D:\\DDIR\\F.TXT"), "on d");
  dos().select_drive('D');
  EXPECT_EQ(dos().current_drive(), 'D');
  EXPECT_EQ(read_file("F.TXT"), "on d");
  EXPECT_EQ(dos().current_directory(0), "\\DDIR");
  dos().select_drive('Q');  // no such drive: nothing changes
  EXPECT_EQ(dos().current_drive(), 'D');
  // 17 is Q:, which is not mounted, and 27 lies past Z:. Both give an empty string, which can't be
  // mistaken for a root, since a root is "\".
  EXPECT_EQ(dos().current_directory(17), "");
  EXPECT_EQ(dos().current_directory(27), "");
}

// --- attributes and stamps

TEST_P(DriveContractTest, AttributesRoundTrip) {
  for (uint8_t attribute : {0x00, 0x01, 0x02, 0x04, 0x20, 0x21, 0x22, 0x24, 0x27, 0x07}) {
    write_file("C:\\F.TXT", "f");
    ASSERT_TRUE(dos().set_attributes("C:\\F.TXT", attribute)) << int{attribute};
    EXPECT_EQ(find_one("C:\\F.TXT").attribute, attribute) << int{attribute};
    // Half of these attributes include read-only, and write_file could not create over such a file
    // in the next round.
    ASSERT_TRUE(dos().set_attributes("C:\\F.TXT", 0x20));
  }
  make_directory("C:\\DIR");
  ASSERT_TRUE(dos().set_attributes("C:\\DIR", 0x02));
  // The directory bit is added to what was set: 0x02 becomes 0x12, and 0x00 below becomes 0x10.
  // Setting attributes can't turn a directory into a file.
  EXPECT_EQ(find_one("C:\\DIR").attribute, 0x12);
  ASSERT_TRUE(dos().set_attributes("C:\\DIR", 0x00));
  EXPECT_EQ(find_one("C:\\DIR").attribute, 0x10);
}

TEST_P(DriveContractTest, CreateGivesItsAttribute) {
  // (A file made with no attribute is written to, and DOS marks what is written for archiving.)
  for (uint8_t attribute : {0x20, 0x22, 0x21, 0x23}) {
    // The decimal value goes into the name (0x20 gives F32.TXT), so each attribute has its own
    // file and none has to be created over a read-only one.
    const std::string path = "C:\\F" + std::to_string(attribute) + ".TXT";
    write_file(path, "x", attribute);
    EXPECT_EQ(find_one(path).attribute, attribute) << int{attribute};
  }
}

TEST_P(DriveContractTest, StampsRoundTrip) {
  // The dates include both ends of the range. 1980-01-01 is the word 33 with a year field of 0;
  // 2107-12-31 is 65439 with a year field of 127, the most that seven bits hold. February 29
  // checks a leap day.
  struct Case {
    uint16_t time;
    uint16_t date;
  } cases[] = {
      {dos_time(0, 0, 0), dos_date(1980, 1, 1)},      {dos_time(12, 30, 44), dos_date(1995, 6, 15)},
      {dos_time(23, 59, 58), dos_date(2000, 2, 29)},  {dos_time(8, 1, 2), dos_date(2024, 12, 31)},
      {dos_time(23, 59, 58), dos_date(2107, 12, 31)},
  };
  for (const Case& c : cases) {
    const FileHandle handle = dos().create("C:\\STAMP.TXT", 0x20);
    ASSERT_NE(handle, kNoHandle);
    EXPECT_EQ(dos().write(handle, bytes("stamped")), 7u);
    // Comes after the write, because writing to a file would otherwise give it a new time.
    ASSERT_TRUE(dos().set_file_stamp(handle, c.time, c.date));
    ASSERT_TRUE(dos().close(handle));
    const dos::FindData found = find_one("C:\\STAMP.TXT");
    EXPECT_EQ(found.time, c.time) << c.date;
    EXPECT_EQ(found.date, c.date) << c.date;
    // An attribute change keeps the stamp.
    ASSERT_TRUE(dos().set_attributes("C:\\STAMP.TXT", 0x21));
    EXPECT_EQ(find_one("C:\\STAMP.TXT").date, c.date);
    // Makes the file writable again, so that create can replace it in the next round.
    ASSERT_TRUE(dos().set_attributes("C:\\STAMP.TXT", 0x20));
  }
}

// --- the same-file test

TEST_P(DriveContractTest, SameFileComparesNormalizedPaths) {
  write_file("C:\\A.TXT", "a");
  write_file("C:\\B.TXT", "b");
  make_directory("C:\\SUB");
  // Two paths are the same file only if they lead to one existing file once case, ".." and the
  // current directory are resolved. A missing file is therefore not the same as itself, and
  // neither is a directory.
  struct Case {
    const char* first;
    const char* second;
    bool same;
  } cases[] = {
      {"C:\\A.TXT", "C:\\A.TXT", true},          {"C:\\A.TXT", "c:\\a.txt", true},
      {"C:\\SUB\\..\\A.TXT", "C:\\A.TXT", true}, {"A.TXT", "C:\\A.TXT", true},
      {"C:\\A.TXT", "C:\\B.TXT", false},         {"C:\\NONE.TXT", "C:\\NONE.TXT", false},
      {"C:\\A.TXT", "C:\\NONE.TXT", false},      {"C:\\A.TXT", "Q:\\A.TXT", false},
      {"C:\\SUB", "C:\\SUB\\", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos().same_file(c.first, c.second), c.same) << c.first << " " << c.second;
  }
}

// --- drives

TEST_P(DriveContractTest, FreeSpaceAndRemovableAnswerForTheDrive) {
  // Drive 3 is C:. The sizes differ from drive to drive, so only what holds for any disk is
  // checked.
  const dos::DiskFree space = dos().free_space(3);
  EXPECT_GT(space.bytes_per_sector, 0);
  EXPECT_GT(space.sectors_per_cluster, 0);
  EXPECT_GT(space.total_clusters, 0);
  EXPECT_LE(space.free_clusters, space.total_clusters);
  // Drive 17 is Q:, which is not mounted; its fields come back as 0, so a caller must look for
  // that before dividing by them.
  const dos::DiskFree none = dos().free_space(17);
  EXPECT_EQ(none.bytes_per_sector, 0);
  EXPECT_EQ(none.total_clusters, 0);
  // A removable drive answers -1 and a fixed one 0. A drive that does not exist gives 14, which
  // can't be taken for either.
  EXPECT_EQ(dos().removable('C'), drives_.drive('C')->is_removable() ? -1 : 0);
  EXPECT_EQ(dos().removable('Q'), 14);
}

// --- a disk that fills, and the end of a run

TEST_P(DriveContractTest, AFullDiskGivesAShortWriteAndKeepsWhatWasWritten) {
  auto fault = std::make_unique<testkit::FaultDrive>(GetParam().make(scratch_.subdir("e")));
  // Taken before the move below: the table then owns the drive, but the object stays where it is,
  // so the limit can still be set through this reference.
  testkit::FaultDrive& drive = *fault;
  drives_.mount('E', std::move(fault));
  drive.short_write_after(1000);
  const std::string data(4096, 'z');
  const FileHandle handle = dos().create("E:\\FULL.DAT", 0x20);
  ASSERT_NE(handle, kNoHandle);
  // Of the 4096 bytes asked for, 1000 fit. The count says how many were kept, and kDiskFull
  // explains the rest; the handle stays usable and closes normally.
  EXPECT_EQ(dos().write(handle, bytes(data)), 1000u);
  EXPECT_EQ(dos().error_number(), number(DosError::kDiskFull));
  EXPECT_TRUE(dos().close(handle));
  EXPECT_EQ(find_one("E:\\FULL.DAT").size, 1000u);
  EXPECT_EQ(read_file("E:\\FULL.DAT"), data.substr(0, 1000));
  // The partial copy can be deleted, as the copy of a file that did not fit is.
  EXPECT_TRUE(dos().delete_files("E:\\FULL.DAT"));
  EXPECT_EQ(find_names("E:\\*.*", 0x37), Names{});
}

// What a look-up shows after a close is the file as it is now, whatever changed it since.
TEST_P(DriveContractTest, ALookUpAfterACloseShowsTheFileAsItIsNow) {
  write_file("C:\\DATA.TXT", "12345");
  // Looks the file up before it is changed, so that a drive that remembers entries has an old one
  // to give back by mistake.
  const dos::FindData closed = find_one("C:\\DATA.TXT");
  EXPECT_EQ(closed.size, 5u);
  // Changed through a second handle right after the close, as another program would.
  const FileHandle handle = dos().open("C:\\DATA.TXT", OpenMode::kReadWrite);
  ASSERT_NE(handle, kNoHandle);
  ASSERT_EQ(dos().seek(handle, 0, SeekOrigin::kEnd), 5u);
  ASSERT_EQ(dos().write(handle, bytes("6789")), 4u);
  const uint16_t time = dos_time(10, 20, 30);
  const uint16_t date = dos_date(1999, 12, 31);
  ASSERT_TRUE(dos().set_file_stamp(handle, time, date));
  ASSERT_TRUE(dos().close(handle));
  ASSERT_TRUE(dos().set_attributes("C:\\DATA.TXT", 0x21));
  // Looks twice, because the first look-up may itself store what the second one returns. The size
  // is 5 + 4 = 9.
  for (int look = 0; look < 2; ++look) {
    const dos::FindData now = find_one("C:\\DATA.TXT");
    EXPECT_EQ(now.size, 9u) << look;
    EXPECT_EQ(now.attribute, 0x21) << look;
    EXPECT_EQ(now.time, time) << look;
    EXPECT_EQ(now.date, date) << look;
  }
  EXPECT_EQ(read_file("C:\\DATA.TXT"), "123456789");
  ASSERT_TRUE(dos().set_attributes("C:\\DATA.TXT", 0x20));
}

TEST_P(DriveContractTest, AnInterruptionLeavesNoCopyCutShort) {
  struct Case {
    const char* what;
    bool existed;
  } cases[] = {{"a new file", false}, {"a file being replaced", true}};
  for (const Case& c : cases) {
    write_file("C:\\SOURCE.TXT", "source");
    if (c.existed) write_file("C:\\COPY.TXT", "the old copy");
    const FileHandle source = dos().open("C:\\SOURCE.TXT", OpenMode::kRead);
    const FileHandle copy = dos().create("C:\\COPY.TXT", 0x20);
    ASSERT_NE(source, kNoHandle);
    ASSERT_NE(copy, kNoHandle);
    // Writes 3 of the 6 bytes of the source, so a copy cut short would be easy to tell from a
    // complete one.
    ASSERT_EQ(dos().write(copy, bytes("sou")), 3u);
    console::request_interrupt(console::Interrupt::kInterrupt);
    // The interruption takes effect at the next poll, which leaves by throwing ProgramExit.
    // Neither handle is closed by the test: dealing with the unfinished copy is the work of that
    // exit.
    try {
      dos().poll_key();
      ADD_FAILURE() << c.what << ": no end after the interruption";
    } catch (const dos::ProgramExit& exit) {
      EXPECT_EQ(exit.status, 130);
    }
    // Has to come before the finds and reads below, which are meant to run as in a normal program,
    // and before the next round.
    console::clear_interrupt();
    // A file being replaced is gone (cut to 0 bytes when it was created) or kept whole (written
    // aside until it was complete): never left cut short.
    const Names names = find_names("C:\\*.*", 0x37);
    // With COPY.TXT present the file must have existed before and must hold its old content in
    // full; "sou" or an empty file fails. Without it, only the source may be left.
    if (names == Names{"COPY.TXT", "SOURCE.TXT"}) {
      EXPECT_TRUE(c.existed) << c.what;
      EXPECT_EQ(read_file("C:\\COPY.TXT"), "the old copy") << c.what;
      EXPECT_TRUE(dos().delete_files("C:\\COPY.TXT"));
    } else {
      EXPECT_EQ(names, Names{"SOURCE.TXT"}) << c.what;
    }
    EXPECT_EQ(read_file("C:\\SOURCE.TXT"), "source");
  }
}

// A drive that keeps a listing generation lets a search go on over the listing of its first
// step: the number stays while nothing changes and moves with every change through the drive.
TEST_P(DriveContractTest, TheListingGenerationMovesWithEveryChangeThroughTheDrive) {
  write_file("C:\\A.TXT", "a");
  // An empty path is the root. The listing comes before the first look at the generation, so the
  // number taken is the one that belongs to a listing already made.
  ASSERT_TRUE(drive().list({}).ok());
  std::optional<uint64_t> last = drive().listing_generation();
  // No number is a valid answer, for a drive that does not offer this, so the test is skipped and
  // not failed.
  if (!last) GTEST_SKIP() << GetParam().name << " lists afresh at every step of a search";
  ASSERT_TRUE(drive().list({}).ok());
  EXPECT_EQ(read_file("C:\\A.TXT"), "a");
  EXPECT_EQ(drive().listing_generation(), last) << "listings and reads change nothing";
  // Compares with the number seen last and then remembers the new one, so each call covers just
  // the changes made since the call before. It must run after every change that is to be checked
  // on its own.
  const auto moved = [&](const char* what) {
    const std::optional<uint64_t> now = drive().listing_generation();
    EXPECT_TRUE(now.has_value()) << what;
    EXPECT_NE(now, last) << what;
    last = now;
  };
  write_file("C:\\B.TXT", "b");
  moved("a file made");
  write_file("C:\\B.TXT", "a longer content");
  moved("a file written again");
  ASSERT_TRUE(drive().set_attributes({"B.TXT"}, 0x21).ok());
  moved("attributes set");
  make_directory("C:\\SUB");
  moved("a directory made");
  ASSERT_TRUE(drive().set_attributes({"B.TXT"}, 0x20).ok());
  ASSERT_TRUE(drive().remove({"B.TXT"}).ok());
  moved("a file deleted");
}

// --- long names, through the drive interface (the program's DOS services never see them)

namespace {

// Writes content into a new entry made by create_named; fails the test on error.
void write_named(dos::Drive& drive, const dos::DrivePath& path, std::string_view long_name,
                 std::string_view content) {
  // The drive may store the entry under another DOS name than the one in path, so callers look up
  // the real name afterwards.
  dos::Result<std::unique_ptr<dos::DriveFile>> file = drive.create_named(path, 0x20, long_name);
  ASSERT_TRUE(file.ok()) << long_name << ": error " << number(file.error());
  EXPECT_EQ(*(*file)->write(bytes(content)), content.size()) << long_name;
  // Closed by hand, so that an error in finishing the file is reported and not lost when the
  // object goes away.
  EXPECT_TRUE((*file)->close().ok()) << long_name;
}

// The entries of a directory known by long_name.
std::vector<dos::DirEntry> known_as(dos::Drive& drive, const dos::DrivePath& dir,
                                    std::string_view long_name) {
  // Returns all the matches, so that a test can see an entry listed twice. The comparison is
  // exact, case included. After a failed listing the result is empty.
  std::vector<dos::DirEntry> found;
  const dos::Result<dos::Listing> listing = drive.list(dir);
  EXPECT_TRUE(listing.ok());
  if (!listing.ok()) return found;
  for (const dos::DirEntry& entry : **listing) {
    if (entry.long_name == long_name) found.push_back(entry);
  }
  return found;
}

// Long names of the lengths a run of long-name entries meets (13 characters an entry), of two-
// and three-byte UTF-8, of an 8.3 name in lower case, and the longest.
std::vector<std::string> long_name_table() {
  // 13 characters just fill one entry and 14 need a second. The longest is 251 + 4 = 255
  // characters, which takes 20 entries.
  return {"receipt 1.pdf",
          "a",
          "thirteen char",
          "fourteen chars",
          "twenty six characters.txt",
          std::string(251, 'n') + ".txt",
          "caf\xC3\xA9 menu.txt",
          "\xE6\x97\xA5\xE6\x9C\xAC.txt",
          "readme.txt"};
}

}  // namespace

// A macro and not a function, because GTEST_SKIP returns from the function it stands in; inside a
// helper it would leave the test running.
#define SKIP_UNLESS_LONG_NAMES()                                                       \
  if (!GetParam().keeps_long_names || GetParam().names != dos::NameMode::kLongNames) { \
    GTEST_SKIP() << GetParam().name << " keeps no long names";                         \
  }

TEST_P(DriveContractTest, ANamedFileIsListedAndFoundByItsLongName) {
  SKIP_UNLESS_LONG_NAMES();
  const std::vector<std::string> names = long_name_table();
  for (size_t i = 0; i < names.size(); ++i) {
    // The long name also serves as the content, so size and text show which entry was reached. The
    // names NEW0.TXT, NEW1.TXT and so on are distinct starting points; the checks use the DOS name
    // from the listing.
    write_named(drive(), {"NEW" + std::to_string(i) + ".TXT"}, names[i], names[i]);
  }
  for (const std::string& name : names) {
    const std::vector<dos::DirEntry> listed = known_as(drive(), {}, name);
    ASSERT_EQ(listed.size(), 1u) << name;
    // Three ways to the entry must agree: the listing, the search by long name, and stat by the
    // DOS name the listing gave.
    const dos::Result<dos::DirEntry> found = drive().find_long_name({}, name);
    ASSERT_TRUE(found.ok()) << name;
    EXPECT_EQ(found->name, listed[0].name) << name;
    EXPECT_EQ(found->long_name, name);
    // The size counts bytes, not characters: the name with the accented letter has 13 characters
    // but 14 bytes.
    EXPECT_EQ(found->size, name.size()) << name;
    const dos::Result<dos::DirEntry> by_dos_name = drive().stat({listed[0].name});
    ASSERT_TRUE(by_dos_name.ok()) << name;
    EXPECT_EQ(by_dos_name->long_name, name);
    EXPECT_EQ(read_file("C:\\" + listed[0].name), name) << "its DOS name reaches it";
  }
  // A valid 8.3 name finds the entry of that name in another case: on FAT always, on a host
  // directory unless this run wrote that entry for another long name (it is that name's copy, as
  // for a case twin of the source, never this one's).
  const dos::Result<dos::DirEntry> upper = drive().find_long_name({}, "README.TXT");
  if (GetParam().holds_long_names) {
    EXPECT_EQ(number(upper.error()), number(DosError::kFileNotFound));
  } else {
    ASSERT_TRUE(upper.ok());
    EXPECT_EQ(upper->long_name, "readme.txt");
  }
  // As with DOS names, a missing entry and a missing directory on the way to it have different
  // numbers.
  EXPECT_EQ(number(drive().find_long_name({}, "never made.txt").error()),
            number(DosError::kFileNotFound));
  EXPECT_EQ(number(drive().find_long_name({"NODIR"}, "receipt 1.pdf").error()),
            number(DosError::kPathNotFound));
}

TEST_P(DriveContractTest, AnEntryKnownByTheLongNameIsReplacedNotDoubled) {
  SKIP_UNLESS_LONG_NAMES();
  write_named(drive(), {"FIRST.TXT"}, "receipt 1.pdf", "old");
  // Made again under another DOS name: the same entry, cut and written anew.
  write_named(drive(), {"SECOND.TXT"}, "receipt 1.pdf", "new");
  const std::vector<dos::DirEntry> listed = known_as(drive(), {}, "receipt 1.pdf");
  ASSERT_EQ(listed.size(), 1u);
  // "old" and "new" are equally long, so the size shows that nothing was appended, and the read
  // below shows which content is there.
  EXPECT_EQ(listed[0].size, 3u);
  EXPECT_EQ(read_file("C:\\" + listed[0].name), "new");
  // A file of another long name under that very DOS name is made beside it, never over it.
  write_named(drive(), {listed[0].name}, "receipt 2.pdf", "other");
  EXPECT_EQ(read_file("C:\\" + listed[0].name), "new");
  const std::vector<dos::DirEntry> other = known_as(drive(), {}, "receipt 2.pdf");
  ASSERT_EQ(other.size(), 1u);
  // The requested DOS name was taken by an entry with another long name, so the drive had to
  // choose a new one.
  EXPECT_NE(other[0].name, listed[0].name);
  EXPECT_EQ(read_file("C:\\" + other[0].name), "other");
  // Three writes leave two entries, so the second one did not add SECOND.TXT.
  EXPECT_EQ(drive().list({}).value()->size(), 2u);
}

TEST_P(DriveContractTest, ANamedDirectoryIsKnownByItsLongName) {
  SKIP_UNLESS_LONG_NAMES();
  ASSERT_TRUE(drive().make_directory_named({"PROJECTS"}, "My Projects").ok());
  const dos::Result<dos::DirEntry> dir = drive().find_long_name({}, "My Projects");
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(dir->attribute & 0x10, 0x10);
  EXPECT_EQ(dir->long_name, "My Projects");
  // Unlike a file, which is replaced when made again, a directory known by the long name is
  // refused, even under another DOS name.
  EXPECT_EQ(number(drive().make_directory_named({"OTHER"}, "My Projects").error()),
            number(DosError::kAccessDenied))
      << "a directory of that long name is there already";
  // The path uses the DOS name the drive reports, which need not be the PROJECTS that was asked
  // for.
  write_named(drive(), {dir->name, "QUARTER.TXT"}, "Quarterly Report 2026.txt", "q");
  const dos::Result<dos::DirEntry> file =
      drive().find_long_name({dir->name}, "Quarterly Report 2026.txt");
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(read_file("C:\\" + dir->name + "\\" + file->name), "q");
  // The root still has one entry, so the refused call did not leave a directory OTHER.
  EXPECT_EQ(drive().list({}).value()->size(), 1u);
}

TEST_P(DriveContractTest, StrictDosKeepsEightThreeNamesOnly) {
  if (GetParam().names != dos::NameMode::kStrictDos) {
    GTEST_SKIP() << GetParam().name << " keeps long names";
  }
  // The long name is accepted without an error but not kept; the DOS name alone identifies the
  // entry.
  write_named(drive(), {"A.TXT"}, "a long name.txt", "a");
  ASSERT_TRUE(drive().make_directory_named({"DIR"}, "My Projects").ok());
  const dos::Result<dos::Listing> listing = drive().list({});
  ASSERT_TRUE(listing.ok());
  Names names;
  for (const dos::DirEntry& entry : **listing) {
    names.push_back(entry.name);
    EXPECT_EQ(entry.long_name, "") << entry.name;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Names{"A.TXT", "DIR"}));
  EXPECT_EQ(drive().stat({"A.TXT"}).value().long_name, "");
  // The search by long name finds nothing here, not even A.TXT, which exists under that DOS name:
  // entries without a long name are not matched by it.
  for (const char* name : {"a long name.txt", "A.TXT", "a.txt", "My Projects"}) {
    EXPECT_EQ(number(drive().find_long_name({}, name).error()), number(DosError::kFileNotFound))
        << name;
  }
  // The same DOS name with another long name writes the same file.
  write_named(drive(), {"A.TXT"}, "another name.txt", "b");
  EXPECT_EQ(read_file("C:\\A.TXT"), "b");
  // Still A.TXT and DIR: a different long name did not lead to a second file, as it does where
  // long names are kept.
  EXPECT_EQ(drive().list({}).value()->size(), 2u);
}
