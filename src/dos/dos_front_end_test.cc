/*
 * Drives a DosFrontEnd through its public calls and checks each result together with the error
 * number it leaves behind. The fixture routes calls on C: through a drive that can fail on demand
 * and count what reaches it, while D: is a plain directory where files can be copied inside the
 * kernel. Tests prepare and inspect files on the host directly, past the drives, so the counters
 * show only what the front end did. Two pieces of state outlive a single call: the pending
 * interruption, which a test must clear after requesting it, and g_copies, which each transfer
 * test resets before use.
 */
#include "dos/dos_front_end.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "console/interrupt.h"
#include "dos/host/host_drive.h"
#include "dos/host/host_transfer.h"
#include "dos/host/replacement_name.h"
#include "testing/console/scripted_console.h"
#include "testing/dos/fault_drive.h"
#include "testing/dos/mock_drive.h"
#include "testing/dos/temp_dir.h"
#include "testing/test_names.h"

namespace dos {
namespace {

using testkit::DriveOp;
using testkit::FaultDrive;

// Gives a DosError the type that error_number() returns, so the two compare directly.
constexpr int16_t number(DosError error) { return error_number(error); }

// A view of the text, not a copy: the characters must live until the call that takes the span
// returns.
std::span<const uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// C: is a fault-injecting drive over a host directory; D: a plain host directory.
class DosFrontEndTest : public ::testing::Test {
 protected:
  // dos_ already exists when the drives are mounted, as it is built with the fixture's members; it
  // finds them later through drives_.
  void SetUp() override {
    auto c = std::make_unique<FaultDrive>(make_host_drive(scratch_.subdir("c")));
    // Taken before the move below, which leaves c empty; after it the drive belongs to the table.
    c_ = c.get();
    drives_.mount('C', std::move(c));
    drives_.mount('D', make_host_drive(scratch_.subdir("d")));
  }
  // The pending interruption is not part of the fixture, so one left by a test that ended early
  // would end the next test's first call.
  void TearDown() override { console::clear_interrupt(); }

  // Writes past the drive: faults set on C: do not touch it and no drive call is counted. The
  // temporary stream closes at the end of the statement, so the content is on the host before the
  // next line runs.
  void put(const std::string& name, const std::string& content) {
    std::ofstream(scratch_.path() / "c" / name) << content;
  }
  bool exists(const std::string& name) {
    return std::filesystem::exists(scratch_.path() / "c" / name);
  }
  // Throws when the file is missing, which fails the test.
  uintmax_t host_size(const std::string& name) {
    return std::filesystem::file_size(scratch_.path() / "c" / name);
  }

  // The order of the members matters: dos_ is built from drives_ and console_, so both come before
  // it, and destruction runs the other way, with the directory going last.
  testkit::TempDir scratch_;
  DriveTable drives_;
  testkit::ScriptedConsole console_{testkit::ScriptedConsole::Input::kTerminal};
  // Not owned: it points into drives_ and is set in SetUp.
  FaultDrive* c_ = nullptr;
  DosFrontEnd dos_{drives_, console_, "C:\\TRASKO.EXE"};
};

// --- the error number

TEST_F(DosFrontEndTest, OpenClearsTheErrorNumberAndFailuresSetIt) {
  put("A.TXT", "a");
  // 99 is a marker that none of these calls produces, so a 0 afterwards proves that open wrote the
  // number and a 99 proves that a call left it alone.
  dos_.set_error_number(99);
  const FileHandle handle = dos_.open("C:\\A.TXT", OpenMode::kRead);
  EXPECT_EQ(handle, 5);
  EXPECT_EQ(dos_.error_number(), 0);
  dos_.set_error_number(99);
  EXPECT_EQ(dos_.open("C:\\B.TXT", OpenMode::kRead), kNoHandle);
  EXPECT_EQ(dos_.error_number(), number(DosError::kFileNotFound));
  dos_.set_error_number(99);
  uint8_t buffer[1];
  EXPECT_EQ(dos_.read(handle, buffer), 1u);
  EXPECT_EQ(dos_.error_number(), 99);  // success leaves it
  dos_.clear_error();
  EXPECT_EQ(dos_.error_number(), 0);
}

// --- critical errors

struct CriticalCase {
  // Serves both as the test's name and as the text shown on a failure.
  const char* what;
  bool file_operation;  // fails with 71 even with the handler installed
  // Runs the operation and gives true when its own result reports the failure, whatever form that
  // result has: a flag, a negative handle, an empty string or zeros.
  std::function<bool(DosFrontEnd&)> failed;
};

class CriticalErrorTest : public DosFrontEndTest,
                          public ::testing::WithParamInterface<CriticalCase> {};

TEST_P(CriticalErrorTest, FollowsTheHandlerRules) {
  put("A.TXT", "a");
  // Both states run in one test, so each operation is seen without the handler first and then with
  // it.
  for (bool installed : {false, true}) {
    if (installed) {
      dos_.install_critical_error_handler();
    } else {
      dos_.restore_critical_error_handler();
    }
    EXPECT_EQ(dos_.critical_error_handler_installed(), installed);
    // With the drive empty the operation meets a critical error; it is filled again at the end of
    // the round so that the next one starts alike.
    c_->set_empty(true);
    dos_.set_error_number(7);
    EXPECT_TRUE(GetParam().failed(dos_)) << GetParam().what;
    // Without the handler the number becomes 71 for each operation. With it, "open" still gives
    // 71, while "make directory" leaves the 7 set above and shows its failure only in the result.
    const int16_t expected =
        installed && !GetParam().file_operation ? 7 : number(DosError::kCriticalError);
    EXPECT_EQ(dos_.error_number(), expected) << GetParam().what << " installed " << installed;
    c_->set_empty(false);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, CriticalErrorTest,
    ::testing::Values(
        CriticalCase{"find first", true,
                     [](DosFrontEnd& d) {
                       FindData area;
                       return !d.find_first("C:\\*.*", 0x27, area);
                     }},
        CriticalCase{"find one name", true,
                     [](DosFrontEnd& d) {
                       FindData area;
                       return !d.find_first("C:\\A.TXT", 0x27, area);
                     }},
        CriticalCase{"open", true,
                     [](DosFrontEnd& d) { return d.open("C:\\A.TXT", OpenMode::kRead) < 0; }},
        CriticalCase{"create", true, [](DosFrontEnd& d) { return d.create("C:\\N.TXT", 0) < 0; }},
        CriticalCase{"delete", true, [](DosFrontEnd& d) { return !d.delete_files("C:\\*.TXT"); }},
        CriticalCase{"attributes", true,
                     [](DosFrontEnd& d) { return !d.set_attributes("C:\\A.TXT", 0x20); }},
        CriticalCase{"change directory", true,
                     [](DosFrontEnd& d) { return !d.change_directory("C:\\"); }},
        CriticalCase{"make directory", false,
                     [](DosFrontEnd& d) { return !d.make_directory("C:\\NEW"); }},
        CriticalCase{"current directory", false,
                     [](DosFrontEnd& d) { return d.current_directory(3).empty(); }},
        CriticalCase{"free space", false,
                     [](DosFrontEnd& d) {
                       // This call returns no flag, so a failure can be told only by all four
                       // fields being zero.
                       const DiskFree space = d.free_space(3);
                       return space.bytes_per_sector == 0 && space.sectors_per_cluster == 0 &&
                              space.free_clusters == 0 && space.total_clusters == 0;
                     }},
        CriticalCase{"find label", false,
                     [](DosFrontEnd& d) { return !d.find_volume_label(3).has_value(); }},
        CriticalCase{"create label", false,
                     [](DosFrontEnd& d) { return !d.create_volume_label(3, "LABEL      "); }},
        CriticalCase{"rename label", false,
                     [](DosFrontEnd& d) {
                       return !d.rename_volume_label(3, "OLD        ", "NEW        ");
                     }}),
    testkit::named_by(&CriticalCase::what));

TEST_F(DosFrontEndTest, ACriticalErrorInAWriteIsAShortWriteWithTheHandler) {
  const FileHandle handle = dos_.create("C:\\W.TXT", 0x20);
  ASSERT_NE(handle, kNoHandle);
  // Makes just one write fail, which is why it is armed again before the second write below.
  c_->fail_call(DriveOp::kWrite);
  dos_.install_critical_error_handler();
  // With the handler the failed write looks like a full disk: 0 bytes and error 61. Without it the
  // same failure gives 71. Neither releases the handle, so the close at the end succeeds.
  EXPECT_EQ(dos_.write(handle, bytes("data")), 0u);
  EXPECT_EQ(dos_.error_number(), number(DosError::kDiskFull));
  dos_.restore_critical_error_handler();
  c_->fail_call(DriveOp::kWrite);
  EXPECT_EQ(dos_.write(handle, bytes("data")), 0u);
  EXPECT_EQ(dos_.error_number(), number(DosError::kCriticalError));
  EXPECT_TRUE(dos_.close(handle));
}

TEST_F(DosFrontEndTest, FileCallsWithACriticalErrorGive71EvenWithTheHandler) {
  put("A.TXT", "abc");
  dos_.install_critical_error_handler();
  const FileHandle handle = dos_.open("C:\\A.TXT", OpenMode::kReadWrite);
  ASSERT_NE(handle, kNoHandle);
  uint8_t buffer[3];
  struct Case {
    const char* what;
    // The drive call that is made to fail. The size case names kSeek because file_size finds the
    // length by seeking.
    DriveOp op;
    std::function<void()> call;
  } cases[] = {
      {"read", DriveOp::kRead, [&] { dos_.read(handle, buffer); }},
      {"seek", DriveOp::kSeek, [&] { dos_.seek(handle, 0, SeekOrigin::kStart); }},
      {"size", DriveOp::kSeek, [&] { dos_.file_size(handle); }},
      {"stamp", DriveOp::kSetStamp, [&] { dos_.set_file_stamp(handle, 0, 0x21); }},
  };
  for (const Case& c : cases) {
    // Armed anew for each case and used up by the call that follows, so one case's fault cannot
    // reach the next.
    c_->fail_call(c.op);
    dos_.clear_error();
    c.call();
    EXPECT_EQ(dos_.error_number(), number(DosError::kCriticalError)) << c.what;
  }
  // A close that fails still frees the handle: the first call reports the drive's error, and the
  // second finds nothing open under that number.
  c_->fail_call(DriveOp::kClose);
  EXPECT_FALSE(dos_.close(handle));
  EXPECT_EQ(dos_.error_number(), number(DosError::kCriticalError));
  EXPECT_FALSE(dos_.close(handle));  // released all the same
}

// --- reads and writes

TEST_F(DosFrontEndTest, AFullDiskGivesAShortWrite) {
  // The limit counts the bytes over several writes: the first write of 1000 gets 100 in, the
  // second finds no room and gets 0, and the file ends at 100.
  c_->short_write_after(100);
  const FileHandle handle = dos_.create("C:\\FULL.DAT", 0x20);
  ASSERT_NE(handle, kNoHandle);
  const std::string data(1000, 'x');
  EXPECT_EQ(dos_.write(handle, bytes(data)), 100u);
  EXPECT_EQ(dos_.error_number(), number(DosError::kDiskFull));
  dos_.clear_error();
  EXPECT_EQ(dos_.write(handle, bytes(data)), 0u);
  EXPECT_EQ(dos_.error_number(), number(DosError::kDiskFull));
  EXPECT_TRUE(dos_.close(handle));
  EXPECT_EQ(host_size("FULL.DAT"), 100u);
}

TEST_F(DosFrontEndTest, AFailingReadGivesItsError) {
  put("A.TXT", "abc");
  const FileHandle handle = dos_.open("C:\\A.TXT", OpenMode::kRead);
  // Stays in force until it is set back to kNone below, unlike fail_call, which spends itself on
  // one call.
  c_->fail_reads(DosError::kCriticalError);
  uint8_t buffer[3];
  EXPECT_EQ(dos_.read(handle, buffer), 0u);
  EXPECT_EQ(dos_.error_number(), number(DosError::kCriticalError));
  c_->fail_reads(DosError::kNone);
  dos_.clear_error();
  // All three bytes arrive, so the failed read did not move the position.
  EXPECT_EQ(dos_.read(handle, buffer), 3u);
  EXPECT_EQ(dos_.error_number(), 0);
}

TEST_F(DosFrontEndTest, AWriteProtectedDiskRefusesWritesAsCriticalErrors) {
  put("A.TXT", "abc");
  c_->set_write_protected(true);
  dos_.install_critical_error_handler();
  // Create is a file operation and gives 71 despite the handler; make_directory further down is
  // not, so there the 7 stays. Opening and reading on the same disk go on working.
  EXPECT_EQ(dos_.create("C:\\NEW.TXT", 0x20), kNoHandle);
  EXPECT_EQ(dos_.error_number(), number(DosError::kCriticalError));
  dos_.set_error_number(7);
  EXPECT_FALSE(dos_.make_directory("C:\\NEW"));
  EXPECT_EQ(dos_.error_number(), 7);
  const FileHandle handle = dos_.open("C:\\A.TXT", OpenMode::kRead);
  ASSERT_NE(handle, kNoHandle);
  uint8_t buffer[3];
  EXPECT_EQ(dos_.read(handle, buffer), 3u);
  EXPECT_TRUE(dos_.close(handle));
  EXPECT_FALSE(exists("NEW.TXT"));
}

// --- handles

TEST_F(DosFrontEndTest, InvalidHandlesGive52) {
  put("A.TXT", "abc");
  // A transfer between an open file and an invalid handle meets it at its first read or write.
  const FileHandle open_source = dos_.open("C:\\A.TXT", OpenMode::kRead);
  const FileHandle open_copy = dos_.create("D:\\COPY.TXT", 0x20);
  std::vector<uint8_t> transfer_buffer;
  // The first two opens took 5 and 6, so this one is 7 and is free again after the close. Another
  // open before the loop would take 7 and make it valid.
  const FileHandle closed = dos_.open("C:\\A.TXT", OpenMode::kRead);
  ASSERT_TRUE(dos_.close(closed));
  uint8_t buffer[1];
  // Covers numbers below the first handle 5, one that was open once, the first number past the
  // table and one far beyond it.
  for (FileHandle handle : {FileHandle{-1}, FileHandle{0}, FileHandle{4}, closed,
                            FileHandle{DosFrontEnd::kHandleLimit}, FileHandle{999}}) {
    struct Case {
      const char* what;
      std::function<void()> call;
    } cases[] = {
        {"read", [&] { dos_.read(handle, buffer); }},
        {"write", [&] { dos_.write(handle, bytes("x")); }},
        {"seek", [&] { dos_.seek(handle, 0, SeekOrigin::kEnd); }},
        {"size", [&] { dos_.file_size(handle); }},
        {"stamp", [&] { dos_.set_file_stamp(handle, 0, 0x21); }},
        {"transfer from", [&] { dos_.transfer(handle, open_copy, 3, transfer_buffer); }},
        {"transfer to",
         [&] {
           // A transfer reads before it writes, so it meets the invalid target only if the source
           // still has bytes to give. The previous round used up the three bytes, hence the return
           // to the start.
           dos_.seek(open_source, 0, SeekOrigin::kStart);
           dos_.transfer(open_source, handle, 3, transfer_buffer);
         }},
    };
    for (const Case& c : cases) {
      dos_.clear_error();
      c.call();
      EXPECT_EQ(dos_.error_number(), number(DosError::kInvalidHandle)) << c.what << handle;
    }
    dos_.clear_error();
    // Close is the exception among these calls: it refuses an invalid handle in its result but
    // leaves the error number at 0.
    EXPECT_FALSE(dos_.close(handle));
    EXPECT_EQ(dos_.error_number(), 0) << handle;
  }
}

TEST_F(DosFrontEndTest, HandlesGoFromFiveToTheLimit) {
  put("A.TXT", "abc");
  // The files stay open on purpose, to fill the table from 5 up to kHandleLimit - 1.
  for (int expected = 5; expected < DosFrontEnd::kHandleLimit; ++expected) {
    EXPECT_EQ(dos_.open("C:\\A.TXT", OpenMode::kRead), expected);
  }
  const int opens = c_->calls(DriveOp::kOpen);
  EXPECT_EQ(dos_.open("C:\\A.TXT", OpenMode::kRead), kNoHandle);
  EXPECT_EQ(dos_.error_number(), number(DosError::kTooManyOpenFiles));
  EXPECT_EQ(c_->calls(DriveOp::kOpen), opens);  // refused before the drive opens anything
  // With the table full, 7 becomes the only free number, and create must take it: open and create
  // share one table.
  EXPECT_TRUE(dos_.close(7));
  EXPECT_EQ(dos_.create("C:\\B.TXT", 0x20), 7);
}

TEST_F(DosFrontEndTest, FileSizeKeepsThePosition) {
  put("A.TXT", "0123456789");
  const FileHandle handle = dos_.open("C:\\A.TXT", OpenMode::kRead);
  EXPECT_EQ(dos_.seek(handle, 4, SeekOrigin::kStart), 4u);
  // The size is found by moving in the file, so the position 4 has to be put back; the seek by 0
  // from the current position reads it without changing it.
  EXPECT_EQ(dos_.file_size(handle), 10u);
  EXPECT_EQ(dos_.seek(handle, 0, SeekOrigin::kCurrent), 4u);
}

TEST_F(DosFrontEndTest, CreateAndAttributesRefuseTheLabelAndDirectoryBits) {
  put("A.TXT", "a");
  for (uint8_t bits : {kAttrVolumeLabel, kAttrDirectory}) {
    dos_.clear_error();
    EXPECT_EQ(dos_.create("C:\\X.TXT", bits), kNoHandle);
    EXPECT_EQ(dos_.error_number(), number(DosError::kAccessDenied));
    dos_.clear_error();
    // A permitted bit beside the refused one does not help: the whole request is turned down.
    EXPECT_FALSE(dos_.set_attributes("C:\\A.TXT", bits | kAttrArchive));
    EXPECT_EQ(dos_.error_number(), number(DosError::kAccessDenied));
  }
  EXPECT_FALSE(exists("X.TXT"));
}

// --- finds

TEST_F(DosFrontEndTest, AFindOfOneNameLooksItUpWithoutReadingTheDirectory) {
  put("A.TXT", "a");
  FindData area;
  // A name without wildcards can match at most one entry, so a single kStat answers it. The file
  // was put there past the drive, so both counters below show the work of the find alone.
  ASSERT_TRUE(dos_.find_first("C:\\A.TXT", 0x27, area));
  EXPECT_EQ(area.name_string(), "A.TXT");
  EXPECT_EQ(area.size, 1u);
  EXPECT_EQ(c_->calls(DriveOp::kList), 0);
  EXPECT_EQ(c_->calls(DriveOp::kStat), 1);
  EXPECT_FALSE(dos_.find_next(area));
  EXPECT_EQ(dos_.error_number(), DosFrontEnd::kNoMoreFiles);
  EXPECT_EQ(c_->calls(DriveOp::kList), 0);
}

TEST_F(DosFrontEndTest, FindNextOfAnAreaNeverSearchedHasNoMoreFiles) {
  // A fresh area must read as a finished search, not as one to go on with.
  FindData area;
  EXPECT_FALSE(dos_.find_next(area));
  EXPECT_EQ(dos_.error_number(), DosFrontEnd::kNoMoreFiles);
}

TEST_F(DosFrontEndTest, FindNextGoesOnAfterTheDirectoryChanged) {
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"}) put(name, name);
  FindData area;
  ASSERT_TRUE(dos_.find_first("C:\\*.TXT", 0x27, area));
  ASSERT_EQ(area.name_string(), "A.TXT");
  ASSERT_TRUE(dos_.find_next(area));
  ASSERT_EQ(area.name_string(), "B.TXT");
  // The entry returned last goes, and one sorting before it comes: neither repeats nor skips.
  ASSERT_TRUE(dos_.delete_files("C:\\B.TXT"));
  // The search stands after B.TXT in name order. 0.TXT sorts before that point and is not
  // returned, and C.TXT is next although B.TXT itself is gone.
  put("0.TXT", "0");
  ASSERT_TRUE(dos_.find_next(area));
  EXPECT_EQ(area.name_string(), "C.TXT");
  ASSERT_TRUE(dos_.find_next(area));
  EXPECT_EQ(area.name_string(), "D.TXT");
  EXPECT_FALSE(dos_.find_next(area));
}

// D: goes on over the listing of a search's first step; what the program changes through the
// drive shows in the next step all the same.
TEST_F(DosFrontEndTest, FindNextOnAHostDriveSeesTheChangesMadeThroughIt) {
  for (const char* name : {"A.TXT", "C.TXT", "E.TXT"}) {
    std::ofstream(scratch_.path() / "d" / name) << name;
  }
  FindData area;
  ASSERT_TRUE(dos_.find_first("D:\\*.TXT", 0x27, area));
  ASSERT_EQ(area.name_string(), "A.TXT");
  // B.TXT falls between the A.TXT just returned and the C.TXT still to come, so the next step must
  // give it even though the first listing did not hold it.
  const FileHandle made = dos_.create("D:\\B.TXT", 0x20);
  ASSERT_NE(made, 0);
  ASSERT_TRUE(dos_.close(made));
  ASSERT_TRUE(dos_.find_next(area));
  EXPECT_EQ(area.name_string(), "B.TXT");
  ASSERT_TRUE(dos_.find_next(area));
  EXPECT_EQ(area.name_string(), "C.TXT");
  // The reverse case: E.TXT was in the first listing, and the search must end instead of returning
  // a file that is gone.
  ASSERT_TRUE(dos_.delete_files("D:\\E.TXT"));
  EXPECT_FALSE(dos_.find_next(area));
  EXPECT_EQ(dos_.error_number(), DosFrontEnd::kNoMoreFiles);
}

// Listings that no DOS call could make (equal names, a NUL inside a name), read afresh at every
// step as a drive without a listing generation does: every search goes on from its position,
// returns each entry once and ends.
TEST_F(DosFrontEndTest, ASearchOverEqualNamesOrNamesWithANulEnds) {
  // The length is given because a constructor without it would stop at the NUL and make the name
  // "S"; the seven characters count the NUL.
  const std::string nul_name("S\0B.TXT", 7);
  const std::vector<std::vector<std::string>> listings = {
      {"A.TXT", "A.TXT", "B.TXT"},          {"B.TXT", nul_name, "A.TXT"}, {nul_name, nul_name},
      {"A.TXT", "B.TXT", "B.TXT", "C.TXT"},  // name order, one name twice
      {"C.TXT", "B.TXT", "A.TXT", "A.TXT"},
  };
  for (const std::vector<std::string>& names : listings) {
    // Shared, because the same entries are handed out again at each step of the search.
    auto entries = std::make_shared<std::vector<DirEntry>>();
    for (const std::string& name : names) {
      DirEntry entry;
      entry.name = name;
      entry.attribute = kAttrArchive;
      entries->push_back(entry);
    }
    // A NiceMock lets the front end make other drive calls without a warning; only list has a
    // prepared answer.
    auto drive = std::make_unique<::testing::NiceMock<testkit::MockDrive>>();
    ON_CALL(*drive, list(::testing::_)).WillByDefault(::testing::Return(Listing(entries)));
    // Each round mounts its own drive on the same letter, so the search below sees this round's
    // listing.
    drives_.mount('E', std::move(drive));
    FindData area;
    std::vector<std::string> found;
    // The bound stops an endless search one entry too far: with three names the loop leaves after
    // the fourth, and the comparison below fails instead of the test hanging.
    for (bool more = dos_.find_first("E:\\*.*", 0x27, area); more && found.size() <= names.size();
         more = dos_.find_next(area)) {
      found.push_back(area.name_string());
    }
    std::vector<std::string> shown;  // the names as the find area holds them: up to a NUL
    for (const std::string& name : names) shown.push_back(name.substr(0, name.find('\0')));
    // The order is the drive's own, not sorted: a listing of C, B, A, A comes back as C, B, A, A.
    EXPECT_EQ(found, shown);
    EXPECT_EQ(dos_.error_number(), DosFrontEnd::kNoMoreFiles);
  }
}

TEST_F(DosFrontEndTest, ACriticalErrorEndsASearch) {
  put("A.TXT", "a");
  put("B.TXT", "b");
  dos_.install_critical_error_handler();
  FindData area;
  ASSERT_TRUE(dos_.find_first("C:\\*.TXT", 0x27, area));
  // Only one listing fails. The search is over all the same: the second find_next has a working
  // drive and B.TXT still unseen, yet reports no more files.
  c_->fail_call(DriveOp::kList);
  EXPECT_FALSE(dos_.find_next(area));
  EXPECT_EQ(dos_.error_number(), number(DosError::kCriticalError));
  EXPECT_FALSE(dos_.find_next(area));
  EXPECT_EQ(dos_.error_number(), DosFrontEnd::kNoMoreFiles);
}

TEST_F(DosFrontEndTest, DeleteGoesOnPastAFileItCannotDelete) {
  put("A.TXT", "a");
  put("R.TXT", "r");
  put("Z.TXT", "z");
  ASSERT_TRUE(dos_.set_attributes("C:\\R.TXT", 0x21));
  // A.TXT goes, R.TXT is refused, and Z.TXT must still go. The result is false and the number
  // tells of the refusal, not of the end of the search.
  EXPECT_FALSE(dos_.delete_files("C:\\*.TXT"));
  EXPECT_EQ(dos_.error_number(), number(DosError::kAccessDenied));
  EXPECT_FALSE(exists("A.TXT"));
  EXPECT_TRUE(exists("R.TXT"));
  EXPECT_FALSE(exists("Z.TXT"));
  // Neither the attribute change nor the delete may touch this 5; the delete runs a find inside,
  // whose own end would otherwise show here.
  dos_.set_error_number(5);
  ASSERT_TRUE(dos_.set_attributes("C:\\R.TXT", 0x20));
  EXPECT_TRUE(dos_.delete_files("C:\\R.TXT"));
  EXPECT_EQ(dos_.error_number(), 5);  // the find's end is not left behind
}

// --- drives

TEST_F(DosFrontEndTest, DriveNumbersCountFromA) {
  ASSERT_TRUE(dos_.change_directory("D:\\"));
  ASSERT_TRUE(dos_.make_directory("D:\\SUB"));
  ASSERT_TRUE(dos_.change_directory("D:\\SUB"));
  // 0 means the current drive, 3 is C: and 4 is D:. Changing D:'s directory does not select D:, so
  // 0 still answers for C: until select_drive below.
  EXPECT_EQ(dos_.current_directory(0), "\\");
  EXPECT_EQ(dos_.current_directory(3), "\\");
  EXPECT_EQ(dos_.current_directory(4), "\\SUB");
  dos_.clear_error();
  EXPECT_EQ(dos_.current_directory(1), "");  // A: is not mounted here
  EXPECT_EQ(dos_.error_number(), number(DosError::kInvalidDrive));
  dos_.select_drive('d');
  EXPECT_EQ(dos_.current_drive(), 'D');
  EXPECT_EQ(dos_.current_directory(0), "\\SUB");
}

TEST_F(DosFrontEndTest, RemovableAnswersPerDrive) {
  EXPECT_EQ(dos_.removable('C'), 0);
  // The answers are 0 for a fixed drive, -1 for a removable one and 14 where no drive can answer,
  // be it a free letter or a character that is no letter.
  c_->set_removable(true);
  EXPECT_EQ(dos_.removable('c'), -1);
  EXPECT_EQ(dos_.removable('Q'), 14);
  EXPECT_EQ(dos_.removable('\\'), 14);
}

TEST_F(DosFrontEndTest, LabelAndSpaceFailuresShowOnlyInTheResult) {
  dos_.set_error_number(3);
  EXPECT_EQ(dos_.find_volume_label(3), std::nullopt);  // a host directory holds no label
  EXPECT_FALSE(dos_.create_volume_label(3, "NAME"));
  EXPECT_FALSE(dos_.rename_volume_label(3, "OLD", "NEW"));
  // Counting from A, 17 is Q:, where nothing is mounted. Here the 3 set above stays, whereas
  // current_directory sets kInvalidDrive for a missing drive.
  EXPECT_EQ(dos_.find_volume_label(17), std::nullopt);
  EXPECT_FALSE(dos_.create_volume_label(17, "NAME"));
  const DiskFree none = dos_.free_space(17);
  EXPECT_EQ(none.bytes_per_sector, 0);
  EXPECT_EQ(none.free_clusters, 0);
  EXPECT_EQ(dos_.error_number(), 3);
}

TEST_F(DosFrontEndTest, ChangeDiskClosesOnlyThatDrivesFilesAndGoesToTheRoot) {
  put("A.TXT", "a");
  ASSERT_TRUE(dos_.make_directory("C:\\SUB"));
  ASSERT_TRUE(dos_.change_directory("C:\\SUB"));
  const FileHandle on_c = dos_.create("C:\\NEW.TXT", 0x20);
  const FileHandle on_d = dos_.create("D:\\NEW.TXT", 0x20);
  ASSERT_EQ(dos_.write(on_c, bytes("kept")), 4u);
  // The order inside matters for the file's content: C:'s open files are closed before the disk
  // goes, so the four bytes reach the host file. D:'s handle stays usable, as the write below
  // shows.
  dos_.change_disk('c');
  EXPECT_EQ(c_->disk_changes(), 1);
  EXPECT_EQ(host_size("NEW.TXT"), 4u);  // closed, not abandoned
  EXPECT_EQ(dos_.current_directory(3), "\\");
  dos_.clear_error();
  EXPECT_FALSE(dos_.close(on_c));
  EXPECT_EQ(dos_.write(on_d, bytes("d")), 1u);
  EXPECT_TRUE(dos_.close(on_d));
  dos_.change_disk('Q');  // no drive: nothing
}

TEST_F(DosFrontEndTest, PrepareExitClosesFilesAndFlushesDrives) {
  const FileHandle handle = dos_.create("C:\\OUT.TXT", 0x20);
  ASSERT_EQ(dos_.write(handle, bytes("written")), 7u);
  dos_.prepare_exit();
  EXPECT_EQ(host_size("OUT.TXT"), 7u);
  EXPECT_GE(c_->flushes(), 1);
  // prepare_exit has released the handle, so a later close finds nothing open.
  EXPECT_FALSE(dos_.close(handle));
}

TEST_F(DosFrontEndTest, ExitProgramThrowsTheExitCode) {
  // Written out as try and catch because EXPECT_THROW would show the type but not the status it
  // carries.
  try {
    dos_.exit_program(0);
    FAIL() << "exit_program returned";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 0);
  }
}

TEST_F(DosFrontEndTest, SameFileWithinADrive) {
  put("A.TXT", "a");
  // SUB does not exist on C:, so the two names can match only if ".." is taken off the path
  // itself; the case of the letters does not count either.
  EXPECT_TRUE(dos_.same_file("C:\\A.TXT", "c:\\SUB\\..\\a.txt"));
  EXPECT_FALSE(dos_.same_file("C:\\A.TXT", "D:\\A.TXT"));
}

// --- the console

TEST_F(DosFrontEndTest, OutputAndKeysGoThroughTheConsole) {
  dos_.write_output("Files Copied \r\n");
  EXPECT_EQ(console_.output(), "Files Copied \r\n");
  EXPECT_EQ(dos_.poll_key(), std::nullopt);
  console_.type("y");
  // An extended key arrives as two results: first 0, then its code 48h. That 0 is a key's value
  // and must not be taken for nullopt, which means that no key waits.
  console_.type_extended(0x48);
  EXPECT_EQ(dos_.poll_key(), 'y');
  EXPECT_EQ(dos_.poll_key(), 0);
  EXPECT_EQ(dos_.poll_key(), 0x48);
  EXPECT_EQ(dos_.poll_key(), std::nullopt);
  console_.type("n");
  EXPECT_EQ(dos_.wait_key(), 'n');
  EXPECT_EQ(dos_.own_path(), "C:\\TRASKO.EXE");
}

TEST_F(DosFrontEndTest, EveryDiskIsWrittenOutBeforeAWaitForAKeyAndNotBeforeAPoll) {
  // Two keys are there from the start: y goes to the wait and x is left for the poll.
  console_.type("yx");
  const int flushes = c_->flushes();
  EXPECT_EQ(dos_.wait_key(), 'y');
  EXPECT_EQ(c_->flushes(), flushes + 1) << "without a sync of its own, the drives write out";
  int synced = 0;
  // Once set, this function takes the place of the flush of the drives, so the count on C: stops
  // at flushes + 1.
  dos_.set_disk_sync([&] { ++synced; });
  EXPECT_EQ(dos_.poll_key(), 'x');
  EXPECT_EQ(synced, 0) << "a key already there waits for nothing";
  console_.type("n");
  EXPECT_EQ(dos_.wait_key(), 'n');
  EXPECT_EQ(synced, 1);
  EXPECT_EQ(c_->flushes(), flushes + 1) << "the platform's sync writes the drives out itself";
}

TEST(DosFrontEndPipeTest, KeysFromAPipeAreAnswersNotKeysTypedAhead) {
  DriveTable drives;
  testkit::ScriptedConsole console(testkit::ScriptedConsole::Input::kPipe);
  DosFrontEnd dos(drives, console, "C:\\TRASKO.EXE");
  console.type("y\n");
  // The y is already in the pipe, yet a poll must not see it: a program that polls for a key to
  // stop its work would take an answer meant for a later question.
  EXPECT_EQ(dos.poll_key(), std::nullopt);
  EXPECT_EQ(dos.wait_key(), 'y');
  // A line end from the pipe arrives as the Enter key, 13.
  EXPECT_EQ(dos.wait_key(), 13);
  console.end_input();
  // After the input ends a wait still returns, first with Escape, 27, and then with N, instead of
  // blocking.
  EXPECT_EQ(dos.wait_key(), 27);
  EXPECT_EQ(dos.wait_key(), 'N');
}

// A console that checks the flushes.
class MockConsole : public console::Console {
 public:
  MOCK_METHOD(void, write, (std::string_view), (override));
  MOCK_METHOD(void, flush, (), (override));
  MOCK_METHOD(bool, key_waiting, (), (override));
  MOCK_METHOD(uint8_t, read_key, (), (override));
  MOCK_METHOD(void, wait_for_key, (uint32_t), (override));
  MOCK_METHOD(void, bell, (), (override));
  MOCK_METHOD(void, save_cursor, (), (override));
  MOCK_METHOD(void, restore_cursor, (), (override));
  MOCK_METHOD(void, hide_cursor, (), (override));
  MOCK_METHOD(void, show_cursor, (), (override));
  MOCK_METHOD(uint32_t, ticks, (), (override));
};

TEST(DosFrontEndConsoleTest, TheEndAndAnInterruptionFlushTheConsole) {
  DriveTable drives;
  ::testing::StrictMock<MockConsole> console;
  // With a StrictMock a console call that no expectation names fails the test, so a stray write or
  // flush would show.
  DosFrontEnd dos(drives, console, "C:\\TRASKO.EXE");
  EXPECT_CALL(console, flush()).Times(1);
  dos.prepare_exit();
  ::testing::Mock::VerifyAndClearExpectations(&console);

  // The text is still written although the interruption is already pending, then ProgramExit
  // leaves the call. The order of write and flush is not checked here.
  EXPECT_CALL(console, write(std::string_view("x")));
  EXPECT_CALL(console, flush()).Times(1);
  console::request_interrupt(console::Interrupt::kTerminate);
  EXPECT_THROW(dos.write_output("x"), ProgramExit);
  // This test has no fixture to clear the interruption for it.
  console::clear_interrupt();
}

// --- interruption

class InterruptTest : public DosFrontEndTest,
                      public ::testing::WithParamInterface<console::Interrupt> {};

TEST_P(InterruptTest, AbandonsOpenFilesFlushesAndEnds) {
  put("KEEP.TXT", "keep");
  const FileHandle source = dos_.open("C:\\KEEP.TXT", OpenMode::kRead);
  const FileHandle copy = dos_.create("C:\\COPY.TXT", 0x20);
  ASSERT_NE(copy, kNoHandle);
  ASSERT_EQ(dos_.write(copy, bytes("part")), 4u);
  console::request_interrupt(GetParam());
  try {
    // The request alone does nothing to the files; the next call to the front end notices it,
    // abandons them and throws.
    dos_.write_output("x");
    FAIL() << "no end after the interruption";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, console::exit_status_for(GetParam()));
  }
  // Cleared before the close further down, which would otherwise throw as well.
  console::clear_interrupt();
  // Both files count as abandoned, the one read and the one written, but only the written one
  // disappears.
  EXPECT_EQ(c_->abandoned(), 2);
  EXPECT_GE(c_->flushes(), 1);
  EXPECT_FALSE(exists("COPY.TXT"));  // a copy cut short is never left behind
  EXPECT_TRUE(exists("KEEP.TXT"));   // a file only read stays
  EXPECT_FALSE(dos_.close(source));
}

INSTANTIATE_TEST_SUITE_P(Kinds, InterruptTest,
                         ::testing::Values(console::Interrupt::kInterrupt,
                                           console::Interrupt::kTerminate),
                         testkit::named_with<console::Interrupt>([](console::Interrupt kind) {
                           return kind == console::Interrupt::kInterrupt ? "ctrl_c" : "sigterm";
                         }));

// --- transfers

// The kernel's copy, counted; the first call also presses Ctrl-C when asked.
struct CopyCount {
  int calls = 0;
  uint64_t moved = 0;
  bool interrupt = false;
};
// counting_copy_range has no parameter for its own state, so the counts live here; a test sets
// them afresh before its transfer.
CopyCount g_copies;

ssize_t counting_copy_range(int in_fd, off_t* in_offset, int out_fd, off_t* out_offset,
                            size_t length) {
  // The interruption is only requested here and the copy below still runs, so the first step is
  // moved in full. The counter goes up whether or not an interruption is wanted.
  if (g_copies.calls++ == 0 && g_copies.interrupt) {
    console::request_interrupt(console::Interrupt::kInterrupt);
  }
  const ssize_t n = copy_file_range(in_fd, in_offset, out_fd, out_offset, length, 0);
  // A failed copy returns -1, which the cast would turn into a huge count.
  if (n > 0) g_copies.moved += static_cast<uint64_t>(n);
  return n;
}

TEST_F(DosFrontEndTest, ATransferBetweenHostFilesGoesInStepsAndStopsBetweenThem) {
  const std::filesystem::path big = scratch_.path() / "d" / "BIG.BIN";
  constexpr uint32_t kSize = DosFrontEnd::kDirectStep * 2 + 12345;
  // resize_file needs an existing file, which the stream creates first. The stream lives until the
  // end of the statement, and its five bytes go to the start of the file, so the length stays
  // kSize.
  std::filesystem::resize_file((std::ofstream(big) << "start", big), kSize);
  // The replacement holds while scope lives, so it covers both rounds.
  const CopyRangeCallScope scope(counting_copy_range);
  std::vector<uint8_t> buffer;
  // The order of the rounds matters: the first leaves a complete COPY.BIN, and the second checks
  // that an interrupted run does not harm it.
  for (const bool interrupt : {false, true}) {
    SCOPED_TRACE(interrupt ? "Ctrl-C during the first step" : "to the end");
    g_copies = CopyCount{.interrupt = interrupt};
    const FileHandle source = dos_.open("D:\\BIG.BIN", OpenMode::kRead);
    const FileHandle copy = dos_.create("D:\\COPY.BIN", 0x20);
    ASSERT_NE(copy, kNoHandle);
    if (!interrupt) {
      EXPECT_EQ(dos_.transfer(source, copy, kSize, buffer), kSize);
      EXPECT_EQ(dos_.error_number(), 0);
      EXPECT_TRUE(dos_.close(copy));
      EXPECT_TRUE(dos_.close(source));
      EXPECT_EQ(g_copies.moved, kSize) << "every byte inside the kernel";
      EXPECT_TRUE(buffer.empty()) << "none through the program";
      EXPECT_EQ(std::filesystem::file_size(scratch_.path() / "d" / "COPY.BIN"), kSize);
      continue;
    }
    try {
      dos_.transfer(source, copy, kSize, buffer);
      ADD_FAILURE() << "no end after the interruption";
    } catch (const ProgramExit& exit) {
      // 130 is the usual status of a program ended by Ctrl-C: 128 plus the signal number 2.
      EXPECT_EQ(exit.status, 130);
    }
    console::clear_interrupt();
    EXPECT_EQ(g_copies.moved, DosFrontEnd::kDirectStep) << "one step, then the end";
    // The run replaced the first copy: the cut one is gone and the first stays whole.
    EXPECT_EQ(std::filesystem::file_size(scratch_.path() / "d" / "COPY.BIN"), kSize);
    // Looks for a file left under a replacement name, which would be the cut copy.
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.path() / "d")) {
      EXPECT_FALSE(is_replacement_name(entry.path().filename().string())) << entry.path();
    }
  }
}

TEST_F(DosFrontEndTest, ASetDirectStepCutsTheTransferIntoStepsOfThatSize) {
  const std::filesystem::path big = scratch_.path() / "d" / "BIG.BIN";
  constexpr uint32_t kStep = 4096;
  constexpr uint32_t kSize = kStep * 3 + 100;
  std::filesystem::resize_file((std::ofstream(big) << "start", big), kSize);
  const CopyRangeCallScope scope(counting_copy_range);
  std::vector<uint8_t> buffer;
  g_copies = CopyCount{};
  // Small steps keep the count easy to check: 12388 bytes go as 4096, 4096, 4096 and 100, which
  // makes four calls.
  dos_.set_direct_step(kStep);
  const FileHandle source = dos_.open("D:\\BIG.BIN", OpenMode::kRead);
  const FileHandle copy = dos_.create("D:\\COPY.BIN", 0x20);
  ASSERT_NE(copy, kNoHandle);
  EXPECT_EQ(dos_.transfer(source, copy, kSize, buffer), kSize);
  EXPECT_TRUE(dos_.close(copy));
  EXPECT_TRUE(dos_.close(source));
  EXPECT_EQ(g_copies.calls, 4) << "three whole steps and the rest";
  EXPECT_EQ(g_copies.moved, kSize);
  EXPECT_TRUE(buffer.empty()) << "none through the program";
}

TEST_F(DosFrontEndTest, ATransferWithoutADirectWayIsTheLoopOfReadsAndWrites) {
  // C: wraps its files for faults, so it has no direct way to a host file.
  const std::filesystem::path source_path = scratch_.path() / "d" / "SRC.BIN";
  std::filesystem::resize_file((std::ofstream(source_path) << "start", source_path), 30000);
  const CopyRangeCallScope scope(counting_copy_range);
  struct Case {
    const char* what;
    uint32_t count;
    uint64_t room;  // what C: still takes
    uint32_t moved;
    int16_t error;
    size_t buffer;  // the buffer's length afterwards
  };
  // The loop moves 4096 bytes at a time. 30000 is seven such chunks and 1328 more, so the last
  // chunk shrinks the buffer to 1328. With room for 10000, two chunks fit and the third stops
  // after 1808, giving 61. Asked for 40000, the eighth read wants 4096 and gets 1328; that part is
  // not written, so 28672 bytes count as moved, with 62.
  for (const Case& c :
       {Case{"all of it", 30000, UINT64_MAX, 30000, 0, 30000 % kTransferChunk},
        Case{"nothing", 0, UINT64_MAX, 0, 0, 0},
        Case{"a short write in the middle", 30000, 10000, 10000, 61, 4096},
        Case{"a source shorter than the count", 40000, UINT64_MAX, 28672, 62, 4096}}) {
    SCOPED_TRACE(c.what);
    g_copies = CopyCount{};
    c_->short_write_after(c.room);
    // Starts with a length that no case expects, so even a transfer of nothing must be seen to set
    // it.
    std::vector<uint8_t> buffer(7);
    dos_.clear_error();
    const FileHandle source = dos_.open("D:\\SRC.BIN", OpenMode::kRead);
    const FileHandle copy = dos_.create("C:\\COPY.BIN", 0x20);
    // The counter runs on through the rounds, so it is compared with its value before this
    // transfer.
    const int reads = c_->calls(DriveOp::kRead);
    EXPECT_EQ(dos_.transfer(source, copy, c.count, buffer), c.moved);
    EXPECT_EQ(dos_.error_number(), c.error);
    EXPECT_EQ(buffer.size(), c.buffer);
    EXPECT_EQ(c_->calls(DriveOp::kRead), reads) << "the source is D:";
    EXPECT_EQ(g_copies.calls, 0);
    dos_.close(copy);
    dos_.close(source);
  }
}

TEST_F(DosFrontEndTest, EveryOperationLooksForAnInterruption) {
  put("A.TXT", "a");
  uint8_t buffer[1];
  FindData area;
  // The arguments need not make sense: nothing is open as handle 5, and some names do not exist.
  // The interruption must win over any such error.
  const std::function<void()> operations[] = {
      [&] { dos_.find_first("C:\\*.*", 0x27, area); },
      [&] { dos_.find_next(area); },
      [&] { dos_.open("C:\\NONE", OpenMode::kRead); },
      [&] { dos_.create("C:\\B.TXT", 0x20); },
      [&] { dos_.read(5, buffer); },
      [&] { dos_.close(5); },
      [&] { dos_.delete_files("C:\\NONE.*"); },
      [&] { dos_.make_directory("C:\\DIR"); },
      [&] { dos_.change_directory("C:\\"); },
      [&] { dos_.current_directory(0); },
      [&] { dos_.free_space(0); },
      [&] { dos_.find_volume_label(0); },
      [&] { dos_.same_file("A.TXT", "A.TXT"); },
      [&] { dos_.poll_key(); },
      [&] { dos_.current_drive(); },
  };
  for (const auto& operation : operations) {
    // Requested again for each operation and cleared after it, so that each one has to notice it
    // by itself.
    console::request_interrupt(console::Interrupt::kInterrupt);
    EXPECT_THROW(operation(), ProgramExit);
    console::clear_interrupt();
  }
}

}  // namespace
}  // namespace dos
