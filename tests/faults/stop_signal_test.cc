// Ctrl-C and SIGTERM in the middle of a copy, sent to the real executable.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dos/find_data.h"
#include "media/floppy_type.h"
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
constexpr size_t kFloppyLargeSize = 1'400'000;

// The large source, made once for all cases.
const std::string& large_source() {
  static const std::string bytes = pattern(kLargeSize, 9);
  return bytes;
}

class StopSignalTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = testing_media::missing_tools_message();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
};

TEST_F(StopSignalTest, CopyCutShortIsDeletedAndClosedFilesStay) {
  enum class Dest { kHost, kFixedImage, kFloppy };
  struct Case {
    const char* what;
    Dest dest;
    int signal_number;
    int status;
    bool update = false;  // an older Z.BIN is there already: the run truncates it
  };
  const std::vector<Case> cases = {
      {"Ctrl-C onto a host directory", Dest::kHost, SIGINT, 130},
      {"SIGTERM onto a host directory", Dest::kHost, SIGTERM, 143},
      {"Ctrl-C onto a fixed image", Dest::kFixedImage, SIGINT, 130},
      {"SIGTERM onto a fixed image", Dest::kFixedImage, SIGTERM, 143},
      {"Ctrl-C onto a floppy", Dest::kFloppy, SIGINT, 130},
      {"SIGTERM onto a floppy", Dest::kFloppy, SIGTERM, 143},
      {"Ctrl-C during an update on a host directory", Dest::kHost, SIGINT, 130, true},
      {"SIGTERM during an update on a fixed image", Dest::kFixedImage, SIGTERM, 143, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir scratch;
    const fs::path source = scratch.subdir("source");
    // The copies keep the source's names.
    const Files closed = {{"a.txt", pattern(5000, 1)}, {"b.txt", pattern(70, 2)}};
    write_host_file(source / "a.txt", closed.at("a.txt"));
    write_host_file(source / "b.txt", closed.at("b.txt"));
    // Found last, since a host drive lists by name; on a floppy, as much as it holds.
    write_host_file(source / "z.bin", c.dest == Dest::kFloppy
                                          ? large_source().substr(0, kFloppyLargeSize)
                                          : large_source());
    const HostTree sources = snapshot(source);
    const bool image = c.dest != Dest::kHost;
    const fs::path dest = image ? scratch.path() / "dest.img" : scratch.subdir("dest");
    if (c.dest == Dest::kFixedImage) {
      ASSERT_TRUE(testing_media::write_volume(dest, testing_media::fat16_layout(kImageSectors)));
    }
    if (c.dest == Dest::kFloppy) {
      ASSERT_TRUE(testing_media::write_floppy(dest, media::FloppyType::k1440K));
    }

    if (c.update) {
      const fs::path older = scratch.path() / "Z.BIN";
      write_host_file(older, pattern(20000, 3), 700000000);
      if (image) {
        ASSERT_EQ(testing_media::run_tool("mcopy",
                                          {"-i", dest.string(), "-m", older.string(), "::/Z.BIN"})
                      .exit_code,
                  0);
      } else {
        write_host_file(dest / "Z.BIN", pattern(20000, 3), 700000000);
      }
    }

    ProcessSetup setup;
    setup.work_dir = scratch.subdir("run");
    const std::string letter = c.dest == Dest::kFloppy ? "A:" : "D:";
    setup.args = {"--drive", "C:=" + source.string(), "--drive", letter + "=" + dest.string(), "--",
                  "C:\\*.*", letter + "\\",           "/B"};
    TraskoProcess run(setup);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(stop_mid_copy(run.pid(), source / "z.bin"))
        << "the copy of Z.BIN was never seen under way\n"
        << run.output() << run.errors();
    // The copy of Z.BIN is being written when the signal comes. On a host directory it is
    // written under a temporary name, so the old file keeps its content meanwhile.
    if (!image) {
      EXPECT_EQ(fs::exists(dest / "Z.BIN"), c.update);
    }
    ASSERT_EQ(kill(run.pid(), c.signal_number), 0);
    ASSERT_EQ(kill(run.pid(), SIGCONT), 0);
    const std::optional<ProcessEnd> end = run.wait();
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->exited) << "killed by signal " << end->signal;
    EXPECT_EQ(end->code, c.status) << run.errors();
    // One line says what stopped the job, the last on standard error.
    const std::string said = c.signal_number == SIGINT ? "Ctrl-C" : "SIGTERM";
    EXPECT_TRUE(
        run.errors().ends_with("trasko: stopped by " + said + " before the end of the job\n"))
        << run.errors();

    // Under /B the files copied lose their archive bit, the one cut short keeps it.
    const HostTree after = snapshot(source);
    EXPECT_TRUE(same_tree(sources, after, ArchiveBits::kMayBeCleared));
    EXPECT_EQ(dos_attribute(after.at("a.txt")) & dos::kAttrArchive, 0);
    EXPECT_EQ(dos_attribute(after.at("b.txt")) & dos::kAttrArchive, 0);
    EXPECT_EQ(dos_attribute(after.at("z.bin")) & dos::kAttrArchive, dos::kAttrArchive);
    if (image) {
      // An update keeps the previous copy whole: the new one was written beside it.
      Files expected = closed;
      if (c.update) expected["Z.BIN"] = pattern(20000, 3);
      EXPECT_EQ(image_files(dest), expected);
      EXPECT_TRUE(fsck_clean(dest));
    } else {
      Files found;
      for (const auto& [name, entry] : snapshot(dest)) found[name] = entry.content;
      Files expected = closed;
      if (c.update) expected["Z.BIN"] = pattern(20000, 3);
      EXPECT_EQ(found, expected);
    }
  }
}

}  // namespace
}  // namespace faults
