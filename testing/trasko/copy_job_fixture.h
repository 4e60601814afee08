#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/find_data.h"
#include "testing/dos/fault_drive.h"
#include "testing/job/job_harness.h"
#include "testing/trasko/job_text.h"

namespace trasko::copy_test {

// A DOS date and time.
struct Stamp {
  int year = 1980;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

inline constexpr Stamp kOld{1994, 7, 1, 12, 0, 0};
inline constexpr Stamp kOldPlus2s{1994, 7, 1, 12, 0, 2};
inline constexpr Stamp kNew{1995, 3, 2, 8, 30, 10};

uint16_t dos_date(const Stamp& stamp);
uint16_t dos_time(const Stamp& stamp);

using job_text::kBanner;
using job_text::text_lines;
using job_text::totals;

// A whole plain job: the banner, the empty line, these lines, the totals.
std::string job_output(const std::vector<std::string>& lines, int reviewed, int copied);

// Whole runs on a host C: (with C:\DATA) and a host D: (with D:\BACKUP).
class CopyJobTest : public testing::Test {
 protected:
  explicit CopyJobTest(
      testkit::ScriptedConsole::Input input = testkit::ScriptedConsole::Input::kPipe);

  // Makes a file through DOS with this content, date and time and attributes.
  void put_file(const std::string& path, std::string_view content, Stamp stamp = kNew,
                uint8_t attribute = dos::kAttrArchive);
  // The find result of a file or directory; nothing when it does not exist.
  std::optional<dos::FindData> find(const std::string& path);
  // The content of a file read through DOS; nothing when it cannot be opened.
  std::optional<std::string> read_file(const std::string& path);
  // Bytes 0, 1, 2, ... (mod 251) of this length: content whose chunks all differ.
  static std::string pattern(size_t length, int seed = 0);

  testkit::JobRun run(std::string_view tail) { return harness_.run(tail); }
  // Puts a fault-injecting drive over the host directory of a drive (after every other mount).
  testkit::FaultDrive& fault_on(char letter, const std::filesystem::path& dir);

  testkit::JobHarness harness_;
  std::filesystem::path drive_c_;
  std::filesystem::path drive_d_;
};

}  // namespace trasko::copy_test
