// The real executable on a pseudo-terminal: the line of a copy is on the screen while that copy is
// still under way, not only once output is flushed at a question or at the end.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/console/pseudo_terminal.h"
#include "testing/dos/temp_dir.h"
#include "tests/faults/host_tree.h"
#include "tests/faults/trasko_process.h"

namespace app {
namespace {

namespace fs = std::filesystem;

TEST(LiveOutputTest, TheCopyingLineShowsWhileItsCopyIsUnderWay) {
  testkit::TempDir scratch;
  const fs::path source = scratch.subdir("source");
  const fs::path dest = scratch.subdir("dest");
  faults::write_host_file(source / "a.txt", "first");
  faults::write_host_file(source / "big.bin", faults::pattern(64 * 1024 * 1024, 5));
  std::string program = faults::trasko_executable();
  std::vector<std::string> args = {"--drive",       "C:=" + source.string(),
                                   "--drive",       "D:=" + dest.string(),
                                   "--no-progress", "--",
                                   "C:\\*.*",       "D:\\"};
  testkit::PseudoTerminal terminal([&] {
    std::vector<char*> argv = {program.data()};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    return 127;
  });
  ASSERT_TRUE(terminal.ok());
  ASSERT_TRUE(faults::stop_mid_copy(terminal.child_pid(), source / "big.bin"))
      << "the copy of BIG.BIN was never caught under way";
  // Stopped in the middle of the copy: its line is on the screen already.
  const std::string shown = terminal.read_until("to D:\\BIG.BIN ");
  EXPECT_NE(shown.find("Copying C:\\A.TXT  5  to D:\\A.TXT  5 "), std::string::npos) << shown;
  EXPECT_NE(shown.find("Copying C:\\BIG.BIN  67108864  to D:\\BIG.BIN "), std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("Files Reviewed"), std::string::npos) << "the job is not over yet";
  ASSERT_TRUE(terminal.signal_child(SIGCONT));
  EXPECT_NE(terminal.read_until("Files Copied  2 ").find("Files Copied  2 "), std::string::npos);
  EXPECT_EQ(terminal.wait_for_child(60000), 0);
}

}  // namespace
}  // namespace app
