// A destination directory in which no file can be made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "dos/dos_error.h"
#include "dos/host/host_drive.h"
#include "testing/dos/fault_drive.h"
#include "testing/dos/temp_dir.h"
#include "testing/job/job_harness.h"
#include "tests/faults/host_tree.h"
#include "tests/faults/trasko_process.h"

namespace faults {
namespace {

namespace fs = std::filesystem;

constexpr char kAccessDenied[] = "< 175 > error has Occurred...\r\n";

// The job 'C:\*.* D:\ switch' from source to dest, run as an unprivileged user (when the tests
// run as root, as nobody).
ProcessSetup unprivileged_copy(const testkit::TempDir& scratch, const fs::path& source,
                               const fs::path& dest, const std::string& job_switch) {
  ProcessSetup setup;
  setup.work_dir = scratch.subdir("run");
  chmod(setup.work_dir.c_str(), 0777);
  setup.unprivileged = true;
  setup.args = {
      "--drive", "C:=" + source.string(), "--drive", "D:=" + dest.string(), "--", "C:\\*.*", "D:\\",
      job_switch};
  return setup;
}

// The host refuses by the directory's mode bits: the real executable runs as an unprivileged
// user (when the tests run as root, as nobody), so the kernel itself says no.
TEST(UnwritableDirectoryTest, HostDirectoryWithoutWritePermission) {
  testkit::TempDir scratch;
  ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
  const fs::path source = scratch.subdir("source");
  const fs::path dest = scratch.subdir("dest");
  write_host_file(source / "a.txt", pattern(5000, 1));
  write_host_file(source / "b.txt", pattern(10, 2));
  write_host_file(dest / "KEEP.TXT", "kept");
  ASSERT_EQ(chmod(dest.c_str(), 0555), 0);
  const HostTree sources = snapshot(source);
  const HostTree old_dest = snapshot(dest);

  TraskoProcess run(unprivileged_copy(scratch, source, dest, "/B"));
  ASSERT_TRUE(run.started());
  const std::optional<ProcessEnd> end = run.wait();
  ASSERT_TRUE(end.has_value());
  ASSERT_TRUE(end->exited) << "signal " << end->signal;
  if (end->code == kSetupFailed) GTEST_SKIP() << "no unprivileged user to run as";
  EXPECT_EQ(end->code, 3) << "access denied ends the job: " << run.errors();
  EXPECT_NE(run.output().find(kAccessDenied), std::string::npos) << run.output();
  EXPECT_NE(run.output().find("Files Copied  0 "), std::string::npos) << run.output();
  EXPECT_TRUE(same_tree(sources, snapshot(source))) << "no archive bit cleared for no copy";
  EXPECT_TRUE(same_tree(old_dest, snapshot(dest)));
  chmod(dest.c_str(), 0755);
}

// A source directory the host does not let the job read: what it holds is left out, which the
// job says on standard error and in its exit status, and the rest is copied.
TEST(UnwritableDirectoryTest, SourceDirectoryWithoutReadPermission) {
  testkit::TempDir scratch;
  ASSERT_EQ(chmod(scratch.path().c_str(), 0755), 0);
  const fs::path source = scratch.subdir("source");
  const fs::path dest = scratch.subdir("dest");
  write_host_file(source / "ok" / "a.txt", pattern(500, 1));
  write_host_file(source / "noread" / "b.txt", pattern(10, 2));
  ASSERT_EQ(chmod((source / "noread").c_str(), 0), 0);
  ASSERT_EQ(chmod(dest.c_str(), 0777), 0);
  TraskoProcess run(unprivileged_copy(scratch, source, dest, "/U"));
  ASSERT_TRUE(run.started());
  const std::optional<ProcessEnd> end = run.wait();
  chmod((source / "noread").c_str(), 0755);
  ASSERT_TRUE(end.has_value());
  ASSERT_TRUE(end->exited) << "signal " << end->signal;
  if (end->code == kSetupFailed) GTEST_SKIP() << "no unprivileged user to run as";
  EXPECT_EQ(end->code, 1) << run.errors();
  EXPECT_NE(run.errors().find("1 directory could not be read (no permission), so nothing in it "
                              "was copied; the first: C:\\noread"),
            std::string::npos)
      << run.errors();
  EXPECT_NE(run.errors().find("1 failure; the first: a directory could not be read"),
            std::string::npos)
      << run.errors();
  EXPECT_TRUE(fs::exists(dest / "ok" / "a.txt"));
  EXPECT_FALSE(fs::exists(dest / "noread" / "b.txt"));
}

// The same refusal through a drive that denies every create, in-process: the host-directory
// drive leaves directory permissions to the host, which lets root write anywhere.
TEST(UnwritableDirectoryTest, DriveThatDeniesEveryCreate) {
  testkit::JobHarness harness;
  const fs::path data = harness.root() / "drive_C" / "DATA";
  write_host_file(data / "A.TXT", pattern(5000, 1));
  write_host_file(data / "B.TXT", pattern(10, 2));
  const fs::path dest = harness.mount_host('D');
  write_host_file(dest / "A.TXT", "older copy", 700000000);
  auto drive = std::make_unique<testkit::FaultDrive>(dos::make_host_drive(dest));
  drive->fail_call(testkit::DriveOp::kCreate, 1, dos::DosError::kAccessDenied);
  harness.mount('D', std::move(drive));
  const HostTree sources = snapshot(harness.root() / "drive_C");
  const HostTree old_dest = snapshot(dest);

  const testkit::JobRun run = harness.run("C:\\DATA\\*.* D:\\ /B");
  EXPECT_NE(run.output.find(kAccessDenied), std::string::npos) << run.output;
  EXPECT_TRUE(same_tree(sources, snapshot(harness.root() / "drive_C")));
  EXPECT_TRUE(same_tree(old_dest, snapshot(dest)));
}

}  // namespace
}  // namespace faults
