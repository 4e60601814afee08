// Ctrl-C and SIGTERM in the middle of a copy, sent to the real executable.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/dos/temp_dir.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "tests/faults/host_tree.h"
#include "tests/faults/image_check.h"
#include "tests/faults/trasko_process.h"

namespace faults {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Large enough that the copy is under way for a while; the FAT16 image holds it.
constexpr size_t kLargeSize = 48u << 20;
constexpr uint32_t kImageSectors = 131072;  // 64 MB

class StopSignalTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { large_ = new std::string(pattern(kLargeSize, 9)); }
  static void TearDownTestSuite() {
    delete large_;
    large_ = nullptr;
  }
  void SetUp() override {
    const std::string missing = testing_media::missing_tools_message();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }

  static std::string* large_;
};

std::string* StopSignalTest::large_ = nullptr;

TEST_F(StopSignalTest, CopyCutShortIsDeletedAndClosedFilesStay) {
  struct Case {
    const char* what;
    bool image;
    int signal_number;
    int status;
  };
  const std::vector<Case> cases = {
      {"Ctrl-C onto a host directory", false, SIGINT, 130},
      {"SIGTERM onto a host directory", false, SIGTERM, 143},
      {"Ctrl-C onto an image", true, SIGINT, 130},
      {"SIGTERM onto an image", true, SIGTERM, 143},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir scratch;
    const fs::path source = scratch.subdir("source");
    const Files closed = {{"A.TXT", pattern(5000, 1)}, {"B.TXT", pattern(70, 2)}};
    write_host_file(source / "a.txt", closed.at("A.TXT"));
    write_host_file(source / "b.txt", closed.at("B.TXT"));
    write_host_file(source / "z.bin", *large_);  // found last: a host drive lists by name
    const HostTree sources = snapshot(source);
    const fs::path dest = c.image ? scratch.path() / "dest.img" : scratch.subdir("dest");
    if (c.image) {
      ASSERT_TRUE(testing_media::write_volume(dest, testing_media::fat16_layout(kImageSectors)));
    }

    ProcessSetup setup;
    setup.work_dir = scratch.subdir("run");
    setup.args = {
        "--drive", "C:=" + source.string(), "--drive", "D:=" + dest.string(), "--", "C:\\*.*",
        "D:\\"};
    TraskoProcess run(setup);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(stop_mid_copy(run.pid(), source / "z.bin"))
        << "the copy of Z.BIN was never seen under way\n"
        << run.output() << run.errors();
    // The copy of Z.BIN has been made and is being written when the signal comes.
    if (!c.image) {
      EXPECT_TRUE(fs::exists(dest / "Z.BIN"));
    }
    ASSERT_EQ(kill(run.pid(), c.signal_number), 0);
    ASSERT_EQ(kill(run.pid(), SIGCONT), 0);
    const std::optional<ProcessEnd> end = run.wait();
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->exited) << "killed by signal " << end->signal;
    EXPECT_EQ(end->code, c.status) << run.errors();

    EXPECT_TRUE(same_tree(sources, snapshot(source)));
    if (c.image) {
      EXPECT_EQ(image_files(dest), closed);
      EXPECT_TRUE(fsck_clean(dest));
    } else {
      Files found;
      for (const auto& [name, entry] : snapshot(dest)) found[name] = entry.content;
      EXPECT_EQ(found, closed);
    }
  }
}

}  // namespace
}  // namespace faults
