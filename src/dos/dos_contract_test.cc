#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "dos/host/host_drive.h"
#include "testing/dos/drive_contract.h"

namespace {

ContractDrive host_directory() {
  return {"HostDirectory",
          [](const std::filesystem::path& scratch) { return dos::make_host_drive(scratch); }, true};
}

INSTANTIATE_TEST_SUITE_P(Host, DriveContractTest, ::testing::Values(host_directory()),
                         ContractDriveName);

// Two drives over one host directory: the same stored file seen through both.
TEST(HostSameFileTest, SeesOneHostFileThroughTwoDrives) {
  testkit::TempDir scratch;
  std::ofstream(scratch.path() / "a.txt") << "a";
  std::ofstream(scratch.path() / "b.txt") << "b";
  dos::DriveTable drives;
  drives.mount('C', dos::make_host_drive(scratch.path()));
  drives.mount('D', dos::make_host_drive(scratch.path()));
  testkit::ScriptedConsole console;
  dos::DosFrontEnd dos(drives, console, "C:\\TRASKO.EXE");
  EXPECT_TRUE(dos.same_file("C:\\A.TXT", "D:\\A.TXT"));
  EXPECT_FALSE(dos.same_file("C:\\A.TXT", "D:\\B.TXT"));
  EXPECT_FALSE(dos.same_file("C:\\NONE.TXT", "D:\\NONE.TXT"));
}

}  // namespace
