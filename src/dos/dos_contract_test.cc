#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "dos/host/host_drive.h"
#include "testing/dos/drive_contract.h"

namespace {

ContractDrive host_directory(std::string name, bool cache_listings, bool walk_components,
                             dos::NameMode names = dos::NameMode::kLongNames,
                             bool work_ahead = false) {
  return {std::move(name),
          [=](const std::filesystem::path& scratch) {
            dos::HostDriveOptions options;
            options.cache_listings = cache_listings;
            options.read_ahead = work_ahead;
            options.copy_ahead = work_ahead;
            options.walk_components = walk_components;
            options.names = names;
            return dos::make_host_drive(scratch, options);
          },
          true, true, names};
}

// The cached drive, the same drive reading everything afresh (so a cache fault shows as a
// difference between the two), the cached drive reading listings and making copies ahead on its
// workers, the walk
// that stands in where the kernel cannot resolve beneath a directory, and the drives keeping 8.3
// names only.
INSTANTIATE_TEST_SUITE_P(Host, DriveContractTest,
                         ::testing::Values(host_directory("HostDirectory", true, false),
                                           host_directory("PlainHostDirectory", false, false),
                                           host_directory("AheadHostDirectory", true, false,
                                                          dos::NameMode::kLongNames, true),
                                           host_directory("WalkedHostDirectory", true, true),
                                           host_directory("StrictHostDirectory", true, false,
                                                          dos::NameMode::kStrictDos),
                                           host_directory("StrictPlainHostDirectory", false, false,
                                                          dos::NameMode::kStrictDos)),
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
