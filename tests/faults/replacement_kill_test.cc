// kill -9 in the middle of a copy onto a host directory, then the same command again: the rerun
// leaves every destination file identical to its source, and nothing of the killed run behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <string>

#include "dos/host/replacement_name.h"
#include "testing/dos/temp_dir.h"
#include "tests/faults/host_tree.h"
#include "tests/faults/trasko_process.h"

namespace faults {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Large enough that the copy is under way for a while.
constexpr size_t kLargeSize = 24u << 20;

Files host_files(const fs::path& dir) {
  Files files;
  for (const auto& [name, entry] : snapshot(dir)) files[name] = entry.content;
  return files;
}

bool holds_temporary(const fs::path& dir) {
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    if (dos::is_replacement_name(e.path().filename().string())) return true;
  }
  return false;
}

TEST(ReplacementKillTest, AKilledReplacementKeepsTheOldFileAndTheRerunRepairsIt) {
  struct Case {
    const char* what;
    bool update;  // Z.BIN exists at the destination, older than its source
  } cases[] = {{"a new file", false}, {"a file being replaced", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir scratch;
    const fs::path source = scratch.subdir("source");
    const fs::path dest = scratch.subdir("dest");
    write_host_file(source / "a.txt", pattern(5000, 1));
    write_host_file(source / "z.bin", pattern(kLargeSize, 2));
    const std::string old_copy = pattern(20000, 3);
    if (c.update) write_host_file(dest / "Z.BIN", old_copy, 700000000);

    ProcessSetup setup;
    setup.work_dir = scratch.subdir("run");
    setup.args = {
        "--drive", "C:=" + source.string(), "--drive", "D:=" + dest.string(), "--", "C:\\*.*",
        "D:\\"};
    {
      TraskoProcess run(setup);
      ASSERT_TRUE(run.started());
      ASSERT_TRUE(stop_mid_copy(run.pid(), source / "z.bin"))
          << "the copy of Z.BIN was never seen under way\n"
          << run.output() << run.errors();
      ASSERT_EQ(kill(run.pid(), SIGKILL), 0);
      const std::optional<ProcessEnd> end = run.wait();
      ASSERT_TRUE(end.has_value());
      EXPECT_FALSE(end->exited);
    }
    // Killed half-way: the file being written is a temporary; the old file is whole.
    EXPECT_TRUE(holds_temporary(dest));
    const Files killed = host_files(dest);
    EXPECT_EQ(killed.count("Z.BIN"), c.update ? 1u : 0u);
    EXPECT_EQ(killed.count("z.bin"), 0u);
    if (c.update) {
      EXPECT_TRUE(killed.at("Z.BIN") == old_copy);
    }

    TraskoProcess rerun(setup);
    ASSERT_TRUE(rerun.started());
    const std::optional<ProcessEnd> end = rerun.wait();
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->exited);
    EXPECT_EQ(end->code, 0) << rerun.errors();
    EXPECT_FALSE(holds_temporary(dest)) << "the killed run's temporary is removed";
    // A new copy takes the source's name; a replaced one keeps the name it had.
    const std::string large_name = c.update ? "Z.BIN" : "z.bin";
    const Files copied = host_files(dest);
    ASSERT_EQ(copied.size(), 2u) << rerun.output();
    ASSERT_EQ(copied.count("a.txt"), 1u) << rerun.output();
    ASSERT_EQ(copied.count(large_name), 1u) << rerun.output();
    EXPECT_TRUE(copied.at("a.txt") == pattern(5000, 1));
    // Compared as a whole, not shown: a diff of megabytes would take minutes.
    EXPECT_TRUE(copied.at(large_name) == pattern(kLargeSize, 2));
    const HostTree copies = snapshot(dest);
    const HostTree sources = snapshot(source);
    EXPECT_EQ(copies.at(large_name).mtime_ns / 2'000'000'000,
              sources.at("z.bin").mtime_ns / 2'000'000'000);
  }
}

}  // namespace
}  // namespace faults
