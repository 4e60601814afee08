// One writer per disk: a disk another program holds is refused at start, and two runs writing one
// image at once lose nothing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/dos/temp_dir.h"
#include "testing/media/fsck_check.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "testing/media/other_path.h"
#include "tests/faults/trasko_process.h"

namespace faults {
namespace {

namespace fs = std::filesystem;

// Another program holding a lock on a file, as mtools (flock) or a PC emulator (a byte-range lock
// on the open file description) does, or a block device open exclusively, as a mount holds it: a
// python3 child that takes the lock, says so, and waits. Ended by its id when the object goes.
class LockHolder {
 public:
  LockHolder(const fs::path& file, const std::string& how) {
    const std::string script =
        "import fcntl, os, struct, sys, time\n"
        "if sys.argv[2] == 'exclusive-open':\n"
        "    fd = os.open(sys.argv[1], os.O_RDONLY | os.O_EXCL)\n"
        "elif sys.argv[2] == 'flock':\n"
        "    fd = os.open(sys.argv[1], os.O_RDWR)\n"
        "    fcntl.flock(fd, fcntl.LOCK_EX)\n"
        "else:\n"
        "    fd = os.open(sys.argv[1], os.O_RDWR)\n"
        "    fcntl.fcntl(fd, 37, struct.pack('hhqqi', fcntl.F_RDLCK, 0, 100, 1, 0))\n"
        "print('ready', flush=True)\n"
        "time.sleep(120)\n";
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::execlp("python3", "python3", "-c", script.c_str(), file.c_str(), how.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    std::string said;
    char text[16];
    while (pid_ > 0 && said.find('\n') == std::string::npos) {
      const ssize_t got = ::read(out[0], text, sizeof text);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      said.append(text, static_cast<size_t>(got));
    }
    ready_ = said == "ready\n";
    ::close(out[0]);
  }
  ~LockHolder() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

TEST(DiskLock, ADiskAnotherProgramHoldsIsRefusedAtStartWithWhatHoldsIt) {
  if (testing_media::find_tool("python3").empty()) {
    GTEST_SKIP() << "python3 is not installed: it holds the lock for this test";
  }
  struct Case {
    const char* letter;
    const char* how;
    const char* held;
  };
  const Case cases[] = {
      {"A:", "flock", "python3, holds a lock on the whole file)"},
      {"E:", "flock", "python3, holds a lock on the whole file)"},
      {"A:", "range", "holds a byte-range lock on it)"},
      {"E:", "range", "holds a byte-range lock on it)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.letter) + " " + c.how);
    testkit::TempDir tmp;
    const fs::path image = tmp.path() / "disk.img";
    ASSERT_TRUE(testing_media::write_floppy(image, media::FloppyType::k1440K));
    const std::vector<uint8_t> before = testing_media::read_file(image);
    const fs::path source = tmp.subdir("src");
    std::ofstream(source / "a.txt") << "data";
    LockHolder holder(image, c.how);
    ASSERT_TRUE(holder.ready());
    ProcessSetup setup;
    setup.work_dir = tmp.subdir("run");
    setup.args = {"--drive",
                  "C:=" + source.string(),
                  "--drive",
                  std::string(c.letter) + "=" + image.string(),
                  "--",
                  "C:\\*.*",
                  std::string(c.letter) + "\\"};
    const FinishedRun ended = run_to_end(setup);
    EXPECT_TRUE(ended.end.exited);
    EXPECT_EQ(ended.end.code, 2);
    const std::string start =
        "trasko: " + std::string(c.letter) + " " + image.string() + ": in use by another program (";
    EXPECT_EQ(ended.err.rfind(start, 0), 0u) << ended.err;
    EXPECT_NE(ended.err.find(c.held), std::string::npos) << ended.err;
    EXPECT_EQ(ended.err.find('\n'), ended.err.size() - 1) << "one line: " << ended.err;
    EXPECT_EQ(ended.out, "");
    EXPECT_TRUE(testing_media::read_file(image) == before) << "nothing written";
  }
}

// One disk reached by two paths: a run writing through one while another run, stopped in the
// middle of a copy, holds the other, is refused at start and writes nothing.
struct TwoPaths {
  testing_media::PathKind kind;
  bool holder_on_other;  // the stopped run has the second path, the refused one the image file
};

class TwoPathLockTest : public testing::TestWithParam<TwoPaths> {};

TEST_P(TwoPathLockTest, ARunOnTheSameDiskByAnotherPathIsRefused) {
  testkit::TempDir tmp;
  const fs::path image = tmp.path() / "disk.img";
  // A 64 MB volume, so that the holder's copy of 40 MB is long enough to be stopped in.
  ASSERT_TRUE(testing_media::write_volume(image, testing_media::fat16_layout(131072)));
  const testing_media::OtherPath other(image, GetParam().kind);
  if (other.path().empty()) GTEST_SKIP() << other.why_not();
  const fs::path held = GetParam().holder_on_other ? other.path() : image;
  const fs::path refused = GetParam().holder_on_other ? image : other.path();

  const fs::path source = tmp.subdir("src");
  std::ofstream(source / "z.bin") << std::string(40000000, 'z');
  const auto setup_on = [&](const fs::path& disk, const std::string& run) {
    ProcessSetup setup;
    setup.work_dir = tmp.subdir(run);
    setup.args = {
        "--drive", "C:=" + source.string(), "--drive", "E:=" + disk.string(), "--", "C:\\*.*",
        "E:\\"};
    return setup;
  };
  TraskoProcess holder(setup_on(held, "holder"));
  ASSERT_TRUE(stop_mid_copy(holder.pid(), source / "z.bin")) << holder.output() << holder.errors();
  const std::vector<uint8_t> before = testing_media::read_file(image);
  const FinishedRun second = run_to_end(setup_on(refused, "second"));
  EXPECT_TRUE(second.end.exited);
  EXPECT_EQ(second.end.code, 2) << second.out;
  EXPECT_EQ(second.err.rfind("trasko: E: " + refused.string() + ": in use by another program (", 0),
            0u)
      << second.err;
  EXPECT_EQ(second.out, "");
  EXPECT_TRUE(testing_media::read_file(image) == before) << "nothing written by the second run";
}

INSTANTIATE_TEST_SUITE_P(Paths, TwoPathLockTest,
                         testing::Values(TwoPaths{testing_media::PathKind::kHardLink, true},
                                         TwoPaths{testing_media::PathKind::kSymbolicLink, true},
                                         TwoPaths{testing_media::PathKind::kBindMount, true},
                                         TwoPaths{testing_media::PathKind::kLoopDevice, true},
                                         TwoPaths{testing_media::PathKind::kLoopDevice, false}),
                         [](const auto& param_info) {
                           std::string name = testing_media::path_kind_name(param_info.param.kind);
                           std::erase(name, ' ');
                           return name + (param_info.param.holder_on_other
                                              ? "HeldImageFileRefused"
                                              : "ImageFileHeldThisRefused");
                         });

// An image the kernel uses through a loop device (a file system mounted from it, or a program
// holding the device exclusively) takes no lock of its own: a run writing the image file is
// refused all the same, naming the device.
TEST(DiskLock, AnImageTheKernelHoldsThroughALoopDeviceIsRefused) {
  testkit::TempDir tmp;
  const fs::path image = tmp.path() / "disk.img";
  ASSERT_TRUE(testing_media::write_floppy(image, media::FloppyType::k1440K));
  const testing_media::OtherPath loop(image, testing_media::PathKind::kLoopDevice);
  if (loop.path().empty()) GTEST_SKIP() << loop.why_not();
  if (testing_media::find_tool("python3").empty()) {
    GTEST_SKIP() << "python3 is not installed: it holds the device for this test";
  }
  // The exclusive open that a mount makes, held by a child (no vfat needed in this kernel).
  LockHolder holder(loop.path(), "exclusive-open");
  ASSERT_TRUE(holder.ready());

  const fs::path source = tmp.subdir("src");
  std::ofstream(source / "a.txt") << "data";
  const std::vector<uint8_t> before = testing_media::read_file(image);
  ProcessSetup setup;
  setup.work_dir = tmp.subdir("run");
  setup.args = {
      "--drive", "C:=" + source.string(), "--drive", "A:=" + image.string(), "--", "C:\\*.*",
      "A:\\"};
  const FinishedRun ended = run_to_end(setup);
  EXPECT_TRUE(ended.end.exited);
  EXPECT_EQ(ended.end.code, 2);
  EXPECT_EQ(ended.err, "trasko: A: " + image.string() + ": in use through " + loop.path().string() +
                           " (mounted, or held by another program)\n");
  EXPECT_EQ(ended.out, "");
  EXPECT_TRUE(testing_media::read_file(image) == before) << "nothing written";
}

// Two runs copying 40 files each onto one empty 1.44M image, started together: the second is
// refused (exit 2, the disk in use) or runs after the first; every file of each run that copied
// is on the image with its own bytes, and fsck.fat finds the image sound.
TEST(DiskLock, TwoRunsWritingOneImageAtOnceLoseNothing) {
  if (!testing_media::missing_tools_message().empty()) {
    GTEST_SKIP() << testing_media::missing_tools_message();
  }
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    testkit::TempDir tmp;
    const fs::path image = tmp.path() / "shared.img";
    ASSERT_TRUE(testing_media::write_floppy(image, media::FloppyType::k1440K));
    std::vector<std::unique_ptr<TraskoProcess>> runs;
    const std::string trees[2] = {"p", "q"};
    for (const std::string& tree : trees) {
      const fs::path source = tmp.subdir("src_" + tree);
      for (int i = 0; i < 40; ++i) {
        std::ofstream(source / (tree + std::to_string(i) + ".dat"))
            << std::string(9000, static_cast<char>('A' + i % 26)) << tree;
      }
      ProcessSetup setup;
      setup.work_dir = tmp.subdir("run_" + tree);
      setup.args = {
          "--drive", "C:=" + source.string(), "--drive", "A:=" + image.string(), "--", "C:\\*.*",
          "A:\\"};
      runs.push_back(std::make_unique<TraskoProcess>(setup));
    }
    int copied_runs = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
      std::optional<ProcessEnd> end = runs[r]->wait();
      ASSERT_TRUE(end && end->exited);
      if (end->code == 2) {
        EXPECT_NE(runs[r]->errors().find("in use by another program"), std::string::npos)
            << runs[r]->errors();
        continue;
      }
      ASSERT_EQ(end->code, 0) << runs[r]->errors();
      EXPECT_NE(runs[r]->output().find("Files Copied  40 "), std::string::npos)
          << runs[r]->output();
      ++copied_runs;
    }
    EXPECT_GE(copied_runs, 1);
    const std::string listing =
        testing_media::run_tool("mdir", {"-b", "-i", image.string(), "::"}).output;
    for (size_t r = 0; r < runs.size(); ++r) {
      const bool copied = runs[r]->output().find("Files Copied  40 ") != std::string::npos;
      for (int i = 0; i < 40; ++i) {
        // Listed under the source's own lower-case name, which the copy keeps.
        const std::string name = trees[r] + std::to_string(i) + ".dat";
        EXPECT_EQ(listing.find("::/" + name + "\n") != std::string::npos, copied) << name;
      }
      if (!copied) continue;
      const fs::path back = tmp.path() / ("back_" + trees[r]);
      ASSERT_EQ(testing_media::run_tool(
                    "mcopy",
                    {"-i", image.string(),
                     "::" + std::string(1, static_cast<char>(std::toupper(trees[r][0]))) + "7.DAT",
                     back.string()})
                    .exit_code,
                0);
      EXPECT_EQ(testing_media::read_text(back), std::string(9000, 'H') + trees[r]);
    }
    EXPECT_TRUE(testing_media::fsck_clean(image));
  }
}

}  // namespace
}  // namespace faults
