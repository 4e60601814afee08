/*
 * Exercises the drive table with mock drives on C and D, the other letters being left empty. The
 * fixture hands both mocks to the table and keeps plain pointers to them, so that a test can
 * compare addresses or set expectations on a drive. Paths are written relative and absolute to
 * show which current directory takes part, and an empty DrivePath stands for the root.
 */
#include "dos/drive_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "testing/dos/mock_drive.h"

namespace dos {
namespace {

using ::testing::NiceMock;
using ::testing::Return;
using testkit::MockDrive;

class DriveTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = std::make_unique<NiceMock<MockDrive>>();
    auto d = std::make_unique<NiceMock<MockDrive>>();
    // The pointers are taken before the moves below, which leave c and d null. From then on the
    // table owns the mocks.
    c_ = c.get();
    d_ = d.get();
    drives_.mount('C', std::move(c));
    drives_.mount('d', std::move(d));
  }

  DriveTable drives_;
  MockDrive* c_ = nullptr;
  MockDrive* d_ = nullptr;
};

TEST_F(DriveTableTest, FindsMountedDrivesInEitherCase) {
  EXPECT_EQ(drives_.drive('C'), c_);
  EXPECT_EQ(drives_.drive('c'), c_);
  EXPECT_EQ(drives_.drive('D'), d_);
  EXPECT_EQ(drives_.drive('A'), nullptr);
  EXPECT_EQ(drives_.drive('1'), nullptr);
  EXPECT_EQ(drives_.drive('\0'), nullptr);
  std::string letters;
  // D was mounted as 'd' but is visited in upper case, as the letter is rebuilt from the slot
  // number.
  drives_.for_each([&](char letter, Drive&) { letters += letter; });
  EXPECT_EQ(letters, "CD");
}

TEST_F(DriveTableTest, SelectsOnlyMountedDrives) {
  EXPECT_EQ(drives_.current_drive(), 'C');
  EXPECT_TRUE(drives_.set_current_drive('d'));
  EXPECT_EQ(drives_.current_drive(), 'D');
  EXPECT_FALSE(drives_.set_current_drive('Q'));
  EXPECT_FALSE(drives_.set_current_drive('*'));
  EXPECT_EQ(drives_.current_drive(), 'D');
}

TEST_F(DriveTableTest, KeepsACurrentDirectoryPerDrive) {
  EXPECT_TRUE(drives_.set_current_directory('C', {"DATA"}));
  EXPECT_TRUE(drives_.set_current_directory('D', {"X", "Y"}));
  EXPECT_FALSE(drives_.set_current_directory('Q', {"X"}));
  EXPECT_EQ(drives_.current_directory('C'), (DrivePath{"DATA"}));
  EXPECT_EQ(drives_.current_directory('D'), (DrivePath{"X", "Y"}));
  EXPECT_EQ(drives_.current_directory('Q'), DrivePath{});

  Result<ResolvedPath> on_c = drives_.resolve("A.TXT", Wildcards::kRefused);
  ASSERT_TRUE(on_c.ok());
  EXPECT_EQ(on_c->drive, 'C');
  EXPECT_EQ(on_c->path, (DrivePath{"DATA", "A.TXT"}));
  // The drive's own directory X\Y is the starting point, although C is current: the two dots drop
  // Y, leaving X\B.TXT.
  Result<ResolvedPath> on_d = drives_.resolve("d:..\\B.TXT", Wildcards::kRefused);
  ASSERT_TRUE(on_d.ok());
  EXPECT_EQ(on_d->drive, 'D');
  EXPECT_EQ(on_d->path, (DrivePath{"X", "B.TXT"}));
}

TEST_F(DriveTableTest, RemountStartsAtTheRoot) {
  EXPECT_TRUE(drives_.set_current_directory('C', {"DATA"}));
  // Mounting destroys the mock that c_ points to, so c_ must not be used after this line.
  drives_.mount('C', std::make_unique<NiceMock<MockDrive>>());
  EXPECT_EQ(drives_.current_directory('C'), DrivePath{});
}

TEST_F(DriveTableTest, ResolveRefusesAnUnmountedDriveAndBadPaths) {
  Result<ResolvedPath> unmounted = drives_.resolve("Q:\\A.TXT", Wildcards::kRefused);
  ASSERT_FALSE(unmounted.ok());
  EXPECT_EQ(unmounted.error(), DosError::kInvalidDrive);
  // C is mounted, so the error can only come from the path itself, here from the '|' in the name.
  Result<ResolvedPath> bad = drives_.resolve("C:\\A|B", Wildcards::kRefused);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), DosError::kPathNotFound);
}

TEST_F(DriveTableTest, ChangeDirectoryChecksTheDriveAndChangesOnlyThatDrive) {
  // The drive is asked about the path from its root, without a letter.
  EXPECT_CALL(*d_, check_directory(DrivePath{"NEW"})).WillOnce(Return(Status::Ok()));
  EXPECT_TRUE(drives_.change_directory("D:\\NEW").ok());
  EXPECT_EQ(drives_.current_directory('D'), (DrivePath{"NEW"}));
  EXPECT_EQ(drives_.current_directory('C'), DrivePath{});
  EXPECT_EQ(drives_.current_drive(), 'C');

  // "D:GONE" is relative, so the drive sees it below NEW, the directory set by the first change.
  // The refusal must leave NEW in place.
  EXPECT_CALL(*d_, check_directory(DrivePath{"NEW", "GONE"}))
      .WillOnce(Return(Status(DosError::kPathNotFound)));
  Status missing = drives_.change_directory("D:GONE");
  EXPECT_EQ(missing.error(), DosError::kPathNotFound);
  EXPECT_EQ(drives_.current_directory('D'), (DrivePath{"NEW"}));
  // No drive is asked here, since resolve() fails first.
  EXPECT_EQ(drives_.change_directory("Q:\\").error(), DosError::kInvalidDrive);
}

}  // namespace
}  // namespace dos
