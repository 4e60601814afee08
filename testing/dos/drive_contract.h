#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_front_end.h"
#include "dos/drive.h"
#include "dos/drive_table.h"
#include "testing/console/scripted_console.h"
#include "testing/dos/temp_dir.h"

// One kind of drive that the contract tests run on.
struct ContractDrive {
  std::string name;  // a test-name suffix: letters, digits and '_' only
  // Makes a fresh, empty, writable drive; scratch is an empty directory it may keep its files in.
  std::function<std::unique_ptr<dos::Drive>(const std::filesystem::path& scratch)> make;
  // True when the drive can keep host names that are not 8.3 names (a host directory); a FAT image
  // cannot.
  bool holds_long_names = false;
  // True when the drive gives its entries long names and makes entries under the long names it is
  // given (create_named, make_directory_named): the long-name cases run on it.
  bool keeps_long_names = false;
  // The name mode the drive is made in; in NameMode::kStrictDos the 8.3-only cases run instead.
  dos::NameMode names = dos::NameMode::kLongNames;
};

// The contract every DOS drive keeps, seen through the DOS services: the drive made by the
// parameter is mounted as C: (and a second one as D: where a test needs two) under a DosFrontEnd.
// Each test runs on fresh drives. Instantiate with
//   INSTANTIATE_TEST_SUITE_P(Kind, DriveContractTest, ::testing::Values(ContractDrive{...}),
//                            ContractDriveName);
class DriveContractTest : public ::testing::TestWithParam<ContractDrive> {
 protected:
  void SetUp() override;
  // Clears an interruption that a failed test left pending.
  void TearDown() override;

  dos::DosServices& dos() { return *dos_; }
  // The drive mounted as C:, for the cases that reach the drive interface itself.
  dos::Drive& drive() { return *drives_.drive('C'); }
  // Mounts a second fresh drive of the same kind as D:.
  void mount_second_drive();

  // Creates (or truncates) a file with this content and closes it; fails the test on error.
  void write_file(std::string_view path, std::string_view content, uint8_t attribute = 0x20);
  // The whole content of a file; fails the test on error.
  std::string read_file(std::string_view path);
  // Makes a directory; fails the test on error.
  void make_directory(std::string_view path);
  // The names a find first/next over pattern gives, sorted (find order differs between drives).
  std::vector<std::string> find_names(std::string_view pattern, uint8_t attributes);
  // The entry that a find of one name gives; fails the test when there is none.
  dos::FindData find_one(std::string_view path, uint8_t attributes = 0x37);

  testkit::TempDir scratch_;
  dos::DriveTable drives_;
  testkit::ScriptedConsole console_;
  std::unique_ptr<dos::DosFrontEnd> dos_;
};

// Shows a parameter by its name in test output.
void PrintTo(const ContractDrive& drive, std::ostream* out);

// The test-name suffix of a parameter: its name.
std::string ContractDriveName(const ::testing::TestParamInfo<ContractDrive>& info);
