// A directory of a drive swapped, while jobs copy into it and out of it, between the real
// directory and a symbolic link to a directory outside the drive's root: nothing is ever
// written outside the root nor read from outside.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "dos/host/host_drive.h"
#include "testing/job/job_harness.h"
#include "tests/faults/host_tree.h"

namespace faults {
namespace {

namespace fs = std::filesystem;

constexpr int kJobs = 150;
constexpr int kFiles = 30;

// Swaps dir between itself and a link to elsewhere until told to stop, as fast as it can.
class Swapper {
 public:
  Swapper(fs::path dir, fs::path elsewhere)
      : dir_(std::move(dir)), elsewhere_(std::move(elsewhere)), thread_([this] { run(); }) {}
  ~Swapper() {
    stop_ = true;
    thread_.join();
  }
  int swaps() const { return swaps_; }

 private:
  void run() {
    const fs::path aside = dir_.string() + ".real";
    while (!stop_) {
      if (std::rename(dir_.c_str(), aside.c_str()) != 0) continue;
      if (symlink(elsewhere_.c_str(), dir_.c_str()) == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        unlink(dir_.c_str());
      }
      std::rename(aside.c_str(), dir_.c_str());
      ++swaps_;
      // Mostly the real directory, so that jobs get going and meet the link half-way.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  fs::path dir_;
  fs::path elsewhere_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> swaps_ = 0;
  std::thread thread_;
};

TEST(LinkRaceTest, ASwappedDirectoryNeverLeadsOutOfTheRoot) {
  struct Case {
    const char* what;
    bool walk_components;
  } cases[] = {{"resolved by the kernel", false}, {"resolved component by component", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::JobHarness harness;
    const fs::path source = harness.mount_host('C');
    const fs::path dest = harness.root() / "drive_D";
    fs::create_directories(dest / "SUB");
    dos::HostDriveOptions options;
    options.walk_components = c.walk_components;
    harness.mount('C', dos::make_host_drive(source, options));
    harness.mount('D', dos::make_host_drive(dest, options));
    fs::create_directories(source / "SUB");
    const fs::path outside_source = harness.root() / "outside_source";
    const fs::path outside_dest = harness.root() / "outside_dest";
    fs::create_directories(outside_source);
    fs::create_directories(outside_dest);
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "F" + std::to_string(i) + ".TXT";
      write_host_file(source / "SUB" / name, "inside " + name);
      write_host_file(outside_source / name, "OUTSIDE " + name, 900000000);
    }
    const HostTree outside_before = snapshot(outside_source);

    int swaps = 0;
    int copies = 0;  // copies begun, each of which met the swaps somewhere
    {
      Swapper source_swapper(source / "SUB", outside_source);
      Swapper dest_swapper(dest / "SUB", outside_dest);
      for (int job = 0; job < kJobs; ++job) {
        const std::string output = harness.run("C:\\SUB\\*.* D:\\SUB /A").output;
        for (size_t at = output.find("Copying "); at != std::string::npos;
             at = output.find("Copying ", at + 1)) {
          ++copies;
        }
        for (size_t at = output.find("Updating "); at != std::string::npos;
             at = output.find("Updating ", at + 1)) {
          ++copies;
        }
      }
      swaps = source_swapper.swaps() + dest_swapper.swaps();
    }
    EXPECT_GT(swaps, 0);
    EXPECT_GT(copies, 0);

    EXPECT_TRUE(fs::is_empty(outside_dest)) << "written outside the root";
    EXPECT_TRUE(same_tree(outside_before, snapshot(outside_source)));
    for (const auto& [name, entry] : snapshot(dest / "SUB")) {
      EXPECT_EQ(entry.content, "inside " + name) << name << ": read from outside the root";
    }
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dest / "SUB")));
  }
}

}  // namespace
}  // namespace faults
