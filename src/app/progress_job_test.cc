// Whole jobs with the progress line on: a long copy and a format are shown through the DOS
// services' transfer observer and the diskette services, between the program's own lines, and the
// program's output stays what it is without them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/progress_bios.h"
#include "app/transfer_progress.h"
#include "dos/host/host_drive.h"
#include "platform/host_platform.h"
#include "testing/console/scripted_console.h"
#include "testing/dos/fault_drive.h"
#include "testing/dos/temp_dir.h"
#include "trasko/startup/startup.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// The scripted console, with every write and progress line kept in one log in their order.
class LoggingConsole final : public console::Console {
 public:
  void write(std::string_view bytes) override {
    log.push_back("out:" + std::string(bytes));
    keys_.write(bytes);
  }
  void flush() override { keys_.flush(); }
  bool key_waiting() override { return keys_.key_waiting(); }
  uint8_t read_key() override { return keys_.read_key(); }
  void wait_for_key(uint32_t ticks) override { keys_.wait_for_key(ticks); }
  void bell() override { keys_.bell(); }
  void save_cursor() override {}
  void restore_cursor() override {}
  void hide_cursor() override {}
  void show_cursor() override {}
  uint32_t ticks() override { return keys_.ticks(); }
  void show_progress(std::string_view line) override {
    log.push_back("progress:" + std::string(line));
  }

  const std::string& output() const { return keys_.output(); }
  std::vector<std::string> log;

 private:
  testkit::ScriptedConsole keys_;
};

struct JobResult {
  std::string output;
  std::vector<std::string> log;
};

// Runs the tail on C: (a host directory with a 3 MiB file), D: (an empty one) and A: (a blank
// floppy image), with or without the progress line; the clock moves 50 ms at every look.
JobResult run_job(const std::string& tail, bool progress_on) {
  testkit::TempDir tmp;
  const fs::path c = tmp.subdir("c");
  const fs::path d = tmp.subdir("d");
  std::ofstream(c / "BIG.DAT") << std::string(3 * 1024 * 1024, 'x');
  std::ofstream(c / "SMALL.TXT") << "small";
  platform::PlatformSpec spec;
  spec.mounts = {{'A', (tmp.path() / "blank.img").string()}, {'C', c.string()}, {'D', d.string()}};
  spec.default_c = c;
  LoggingConsole console;
  auto opened = platform::HostPlatform::open(spec, console);
  EXPECT_TRUE(opened) << opened.error().reason;
  if (!opened) return {};
  platform::HostPlatform& host = **opened;
  // D: through a wrapper has no direct way from a host file, so the copy goes by the program's
  // reads and writes, and the clock, moved at every look, passes a second within the one file.
  host.replace_drive('D', std::make_unique<testkit::FaultDrive>(dos::make_host_drive(d)));
  auto now = std::make_shared<int64_t>(0);
  TransferProgress progress(console, [now] { return *now += 50'000'000; });
  ProgressBios bios(host.image_bios(), progress);
  if (progress_on) {
    host.dos().set_transfer_observer(&progress);
    host.use_bios(bios);
  }
  trasko::run_trasko(host.program_platform(), tail);
  return {console.output(), console.log};
}

std::vector<std::string> progress_lines(const JobResult& result) {
  std::vector<std::string> lines;
  for (const std::string& entry : result.log) {
    if (entry.rfind("progress:", 0) == 0) lines.push_back(entry.substr(9));
  }
  return lines;
}

TEST(ProgressJobTest, ALongCopyIsShownBetweenItsLineAndTheNext) {
  const JobResult with = run_job("C:\\*.* D:\\", true);
  const JobResult without = run_job("C:\\*.* D:\\", false);
  EXPECT_EQ(with.output, without.output) << "the program's bytes do not change";
  EXPECT_TRUE(progress_lines(without).empty());

  const std::vector<std::string> lines = progress_lines(with);
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("C:\\BIG.DAT  ", 0), 0u) << "the short file stays quiet: " << line;
    EXPECT_NE(line.find(" of 3.0 MB"), std::string::npos) << line;
  }
  EXPECT_NE(lines.back().find("3.0 MB of 3.0 MB"), std::string::npos) << lines.back();
  // Every progress line comes after the copy's line and before the next file's.
  size_t first = 0;
  size_t last = 0;
  for (size_t i = 0; i < with.log.size(); ++i) {
    if (with.log[i].rfind("progress:", 0) != 0) continue;
    if (first == 0) first = i;
    last = i;
  }
  ASSERT_GT(first, 0u);
  EXPECT_EQ(with.log[first - 1].rfind("out:Copying C:\\BIG.DAT ", 0), 0u) << with.log[first - 1];
  ASSERT_LT(last + 1, with.log.size());
  EXPECT_EQ(with.log[last + 1].rfind("out:Copying C:\\SMALL.TXT ", 0), 0u) << with.log[last + 1];
}

TEST(ProgressJobTest, AFormatShowsItsTracks) {
  const JobResult with = run_job("C:\\SMALL.TXT A:\\ /F720K", true);
  EXPECT_EQ(with.output, run_job("C:\\SMALL.TXT A:\\ /F720K", false).output);
  const std::vector<std::string> lines = progress_lines(with);
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("Formatting A: track ", 0), 0u) << line;
    EXPECT_NE(line.find(" of 80, side "), std::string::npos) << line;
  }
  EXPECT_EQ(lines.back(), "Formatting A: track 79 of 80, side 1");
}

}  // namespace
}  // namespace app
