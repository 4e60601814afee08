/*
 * Checks that a disk's identity follows the file and not the path: one file is reached by hard
 * link, symbolic link, bind mount and loop device, while copies and files that do not exist must
 * be told apart.
 */
#include "media/disk_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/media/image_builder.h"
#include "testing/media/other_path.h"
#include "testing/media/scratch_dir.h"

namespace media {
namespace {

using testing_media::PathKind;
using testing_media::ScratchDir;

class DiskIdentityTest : public testing::TestWithParam<PathKind> {};

TEST_P(DiskIdentityTest, EveryPathToOneFileIsOneDisk) {
  ScratchDir dir;
  const auto image = dir / "a.img";
  ASSERT_TRUE(testing_media::write_file(image, std::vector<uint8_t>(4096)));
  const testing_media::OtherPath other(image, GetParam());
  // An empty path means this kind of path could not be set up here, so the test is skipped with
  // the reason instead of failing.
  if (other.path().empty()) GTEST_SKIP() << other.why_not();
  EXPECT_TRUE(same_disk(image, other.path()));
  const int fd = ::open(other.path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Compares the descriptor overload with the path overload, which must agree.
  EXPECT_EQ(disk_identity(fd), disk_identity(image));
  const int backing = open_loop_backing_file(fd);
  // Only the loop device has a backing file to open; the other three kinds must give -1.
  EXPECT_EQ(backing >= 0, GetParam() == PathKind::kLoopDevice);
  if (backing >= 0) {
    EXPECT_EQ(disk_identity(backing), disk_identity(image));
    ::close(backing);
  }
  ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Paths, DiskIdentityTest,
                         testing::Values(PathKind::kHardLink, PathKind::kSymbolicLink,
                                         PathKind::kBindMount, PathKind::kLoopDevice),
                         [](const auto& param_info) {
                           std::string name = testing_media::path_kind_name(param_info.param);
                           // GoogleTest does not allow spaces in parameterised test names.
                           std::erase(name, ' ');
                           return name;
                         });

TEST(DiskIdentity, ACopyIsAnotherDiskAndImagesNotMadeYetAreKnownByTheirPaths) {
  ScratchDir dir;
  const auto image = dir / "a.img";
  const auto copy = dir / "b.img";
  // Both files hold 4096 zero bytes, so neither size nor contents can tell them apart.
  ASSERT_TRUE(testing_media::write_file(image, std::vector<uint8_t>(4096)));
  ASSERT_TRUE(testing_media::write_file(copy, std::vector<uint8_t>(4096)));
  EXPECT_FALSE(same_disk(image, copy));
  // Neither file exists, so the normalised paths decide, and the "." drops out.
  EXPECT_TRUE(same_disk(dir / "new.img", dir / "." / "new.img"));
  EXPECT_FALSE(same_disk(dir / "new.img", dir / "other.img"));
  EXPECT_FALSE(same_disk(dir / "new.img", image));
}

}  // namespace
}  // namespace media
