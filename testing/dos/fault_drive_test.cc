/*
 * Checks FaultDrive over a real host drive on a temporary directory, so that both the injected
 * errors and what ends up on the host can be seen. Each test gets its own directory, with one
 * six-byte file in it, and its own drive with no faults set. A test plans its faults first, then
 * makes calls and compares results, counts or host files.
 */
#include "testing/dos/fault_drive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "dos/host/host_drive.h"
#include "testing/dos/temp_dir.h"

namespace testkit {
namespace {

using dos::DosError;

// Views the characters without copying them, so text must outlive the span; the string literals
// used here do.
std::span<const uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class FaultDriveTest : public ::testing::Test {
 protected:
  // The temporary stream is closed at the end of the statement, so the contents are written out
  // before the test body runs.
  void SetUp() override { std::ofstream(dir_.path() / "a.txt") << "abcdef"; }

  // Must stay above drive_: members are built in order, and drive_ takes its path from here.
  TempDir dir_;
  FaultDrive drive_{dos::make_host_drive(dir_.path())};
};

TEST_F(FaultDriveTest, ForwardsAndCountsCalls) {
  dos::Result<dos::DirEntry> entry = drive_.stat({"A.TXT"});
  ASSERT_TRUE(entry.ok());
  EXPECT_EQ(entry->size, 6u);
  EXPECT_TRUE(drive_.list({}).ok());
  EXPECT_EQ(drive_.calls(DriveOp::kStat), 1);
  EXPECT_EQ(drive_.calls(DriveOp::kList), 1);
  EXPECT_FALSE(drive_.is_removable());
  drive_.set_removable(true);
  EXPECT_TRUE(drive_.is_removable());
}

TEST_F(FaultDriveTest, FailsTheChosenCallOnce) {
  // No stat has been made yet, so the failing count is 0 + 2 and the first stat passes.
  drive_.fail_call(DriveOp::kStat, 2, DosError::kAccessDenied);
  EXPECT_TRUE(drive_.stat({"A.TXT"}).ok());
  dos::Result<dos::DirEntry> second = drive_.stat({"A.TXT"});
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), DosError::kAccessDenied);
  EXPECT_TRUE(drive_.stat({"A.TXT"}).ok());
}

TEST_F(FaultDriveTest, FailsEveryCallOnTheChosenPathOnly) {
  std::filesystem::create_directory(dir_.path() / "sub");
  drive_.fail_on_path(DriveOp::kCheckDirectory, {"SUB"}, DosError::kAccessDenied);
  // Without an error argument the default critical error applies, which tells this fault apart
  // from the one above.
  drive_.fail_on_path(DriveOp::kList, {"SUB"});
  for (int i = 0; i < 2; ++i) {
    dos::Status checked = drive_.check_directory({"SUB"});
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), DosError::kAccessDenied);
    dos::Result<dos::Listing> listed = drive_.list({"SUB"});
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error(), DosError::kCriticalError);
  }
  EXPECT_TRUE(drive_.check_directory({}).ok());
  EXPECT_TRUE(drive_.list({}).ok());
  // The same path under another operation is not affected.
  EXPECT_TRUE(drive_.stat({"SUB"}).ok());
  // Two failed calls in the loop and one on the empty path.
  EXPECT_EQ(drive_.calls(DriveOp::kCheckDirectory), 3);
}

TEST_F(FaultDriveTest, CutsWritesAfterTheBudget) {
  drive_.short_write_after(5);
  auto file = drive_.create({"B.TXT"}, 0x20);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(*(*file)->write(bytes("abc")), 3u);
  // 3 of the 5 bytes are used, so only "de" still fits.
  EXPECT_EQ(*(*file)->write(bytes("defg")), 2u);
  EXPECT_EQ(*(*file)->write(bytes("h")), 0u);
  EXPECT_TRUE((*file)->close().ok());
  // The cut write did reach the host: 3 + 2 bytes.
  EXPECT_EQ(std::filesystem::file_size(dir_.path() / "B.TXT"), 5u);
}

TEST_F(FaultDriveTest, EmptyAndWriteProtectedDrives) {
  drive_.set_write_protected(true);
  EXPECT_TRUE(drive_.stat({"A.TXT"}).ok());
  EXPECT_EQ(drive_.create({"B.TXT"}, 0x20).error(), DosError::kCriticalError);
  EXPECT_EQ(drive_.remove({"A.TXT"}).error(), DosError::kCriticalError);
  // Asking for write access succeeds on the protected disk; only the write below is refused.
  auto file = drive_.open({"A.TXT"}, dos::OpenMode::kReadWrite);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ((*file)->write(bytes("x")).error(), DosError::kCriticalError);
  EXPECT_TRUE((*file)->close().ok());
  drive_.set_write_protected(false);
  drive_.set_empty(true);
  EXPECT_EQ(drive_.stat({"A.TXT"}).error(), DosError::kCriticalError);
  EXPECT_EQ(drive_.list({}).error(), DosError::kCriticalError);
  EXPECT_EQ(drive_.free_space().error(), DosError::kCriticalError);
  EXPECT_EQ(drive_.file_identity({"A.TXT"}), "");
  drive_.set_empty(false);
  // The file still has an identity because the refused remove never reached the host drive.
  EXPECT_NE(drive_.file_identity({"A.TXT"}), "");
}

TEST_F(FaultDriveTest, FailsReadsAndCountsAbandons) {
  auto file = drive_.create({"C.TXT"}, 0x20);
  ASSERT_TRUE(file.ok());
  drive_.fail_reads(DosError::kCriticalError);
  uint8_t buffer[2];
  // The fault was set after the file was created, yet it applies, as the file looks at the shared
  // state on each read.
  EXPECT_EQ((*file)->read(buffer).error(), DosError::kCriticalError);
  (*file)->abandon();
  EXPECT_EQ(drive_.abandoned(), 1);
  // Shows that abandon was passed on to the host file as well as counted.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "C.TXT"));
}

}  // namespace
}  // namespace testkit
