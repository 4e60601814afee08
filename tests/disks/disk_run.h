#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/dos/temp_dir.h"
#include "tests/faults/trasko_process.h"

namespace disks {

// The tools of this list that are not installed, each behind a blank; empty when all are.
std::string missing_tools(std::initializer_list<const char*> tools);

// Whole runs of the executable that copy three small files onto a disk and judge the disk with
// other tools afterwards.
class DiskRunTest : public ::testing::Test {
 protected:
  // Skips the test, naming what is missing and the packages that hold it, unless every tool is
  // installed; then writes the three source files (file0.txt to file2.txt).
  void prepare(std::initializer_list<const char*> tools, const std::string& packages);

  // Runs the executable with these arguments from a directory of its own.
  using Ran = faults::FinishedRun;
  Ran run(const std::vector<std::string>& args);

  // Copies the source files onto the root of a drive letter of the disk; the run must succeed.
  void copy_onto(const std::vector<std::string>& mounts, const std::string& letter,
                 const std::string& switches = "");

  // mtools lists the three files on the volume under the source's own names, which the copies
  // keep, and reads one back; fsck.fat finds the volume sound.
  void expect_volume_holds_copies(const std::string& mtools_image,
                                  const std::filesystem::path& volume_file);

  testkit::TempDir tmp_;
  std::filesystem::path source_;
  int runs_ = 0;
};

}  // namespace disks
