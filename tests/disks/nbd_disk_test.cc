// Whole runs of the executable on disks served over NBD: images in QEMU's formats made by
// qemu-img (served by the qemu-nbd that each run starts for itself), and exports of a qemu-nbd or
// nbdkit that the test starts on a Unix socket; judged afterwards by qemu-img, fsck.fat and
// mtools.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/dos/temp_dir.h"
#include "testing/media/fsck_check.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "testing/media/nbd_server.h"
#include "testing/test_names.h"
#include "tests/disks/disk_run.h"
#include "tests/disks/partitioned_disk.h"
#include "tests/faults/trasko_process.h"

namespace disks {
namespace {

namespace fs = std::filesystem;
using faults::ProcessEnd;
using faults::ProcessSetup;
using faults::TraskoProcess;
using testing_media::NbdServer;
using testing_media::read_file;
using testing_media::run_tool;

constexpr uint64_t kMiB = 1 << 20;

// A blank FAT volume of this size in a raw file (mkfs.fat: FAT12, 16 or 32).
void make_fat_image(const fs::path& path, uint64_t bytes, int fat_bits) {
  // Starting from a new empty file and growing it leaves nothing but zeros, so no bytes of an
  // earlier image survive. mkfs.fat takes the size of the volume from the file, which is why the
  // file gets its full length first.
  fs::remove(path);
  { std::ofstream(path, std::ios::binary); }
  fs::resize_file(path, bytes);
  const auto made = run_tool("mkfs.fat", {"-F", std::to_string(fat_bits), path.string()});
  // A failed assertion leaves this helper only; the calling test is marked as failed but goes on.
  ASSERT_EQ(made.exit_code, 0) << made.output;
}

// qemu-img convert from one format to another; -U reads an image that a server still holds.
void convert(const fs::path& from, const std::string& from_format, const fs::path& to,
             const std::string& to_format, const std::vector<std::string>& options = {}) {
  fs::remove(to);
  // The options go in before the two paths, so that a case can add a switch such as -c for
  // compression.
  std::vector<std::string> args = {"convert", "-U", "-f", from_format, "-O", to_format};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {from.string(), to.string()});
  const auto converted = run_tool("qemu-img", args);
  ASSERT_EQ(converted.exit_code, 0) << converted.output;
}

void pause_ms(long ms) {
  // nanosleep wants the nanoseconds below one second, hence the split: 1500 ms becomes 1 s and
  // 500,000,000 ns. A signal may end the pause early.
  timespec step{ms / 1000, (ms % 1000) * 1'000'000};
  ::nanosleep(&step, nullptr);
}

class NbdRunTest : public DiskRunTest {
 protected:
  // The tools are checked here rather than in the tests, so that a missing one skips the test
  // before its body starts.
  void SetUp() override {
    prepare({"qemu-img", "qemu-nbd", "sfdisk", "mkfs.fat", "fsck.fat", "mdir", "mcopy"},
            "qemu-utils, fdisk, dosfstools, mtools");
  }
};

// --- images in QEMU's formats, each as a superfloppy and partitioned

struct FormatCase {
  const char* name;
  // Serves both as qemu-img's format name and as the extension of the image file.
  const char* format;
  std::vector<std::string> options;  // for qemu-img convert
  int fat_bits;
  bool partitioned;
};

class QemuFormatRunTest : public NbdRunTest, public ::testing::WithParamInterface<FormatCase> {};

// The image is built as a raw disk, converted to the format under test, written by the run and
// converted back to raw. Comparing the two raw disks shows what the run changed, whatever the
// format does with its own metadata.
TEST_P(QemuFormatRunTest, CopiesLandOnTheDiskAndQemuImgReadsThemBack) {
  const FormatCase& c = GetParam();
  const fs::path raw = tmp_.path() / "disk.raw";
  const fs::path image = tmp_.path() / (std::string("disk.") + c.format);
  // Without partitions the volume is the whole disk: it starts at sector 0 and has 64 MiB / 512 =
  // 131072 sectors.
  LaidOut volume{0, 0, 64 * kMiB / 512};
  if (c.partitioned) {
    // A Linux partition first, so the FAT one is found by what it holds; the first holds bytes
    // that must stay as they are.
    std::string failure;
    // The two partitions take 48 of the 64 MiB, so some space at the end belongs to neither. The
    // script is the same for every partitioned case: the type stays 6 even where fat_bits is 32.
    const std::vector<LaidOut> parts =
        partition_disk(raw, 64, "label: dos\nsize=8MiB, type=83\nsize=40MiB, type=6\n", failure);
    ASSERT_EQ(parts.size(), 2u) << failure;
    ASSERT_TRUE(format_partition(raw, parts[1], c.fat_bits, failure)) << failure;
    volume = parts[1];
    std::vector<uint8_t> bytes = read_file(raw);
    for (uint64_t i = 0; i < parts[0].size * 512; ++i) {
      // The pattern starts 3, 10, 17 and wraps at 256. Being mostly nonzero, it shows a stray
      // write of zeros as well as one of data.
      bytes[parts[0].start * 512 + i] = static_cast<uint8_t>(i * 7 + 3);
    }
    ASSERT_TRUE(testing_media::write_file(raw, bytes));
  } else {
    make_fat_image(raw, 64 * kMiB, c.fat_bits);
  }
  // Taken after the formatting and the pattern, so that the run is the only writer between this
  // state and the one read back.
  const std::vector<uint8_t> before = read_file(raw);
  convert(raw, "raw", image, c.format, c.options);

  copy_onto({"--drive", "E:=" + image.string()}, "E", "/U");

  const fs::path back = tmp_.path() / "back.raw";
  convert(image, c.format, back, "raw");
  const std::vector<uint8_t> after = read_file(back);
  // The loop below indexes both buffers by the size of the first, so unequal sizes must end the
  // test here.
  ASSERT_EQ(after.size(), before.size());
  for (uint64_t s = 0; s < before.size() / 512; ++s) {
    // Sectors of the volume may change. On a partitioned disk this leaves the partition table, the
    // first partition and the unused space to compare; on a superfloppy the volume covers all
    // 131072 sectors and every one is skipped.
    if (s >= volume.start && s < volume.start + volume.size) continue;
    ASSERT_TRUE(std::equal(before.begin() + s * 512, before.begin() + (s + 1) * 512,
                           after.begin() + s * 512))
        << "sector " << s << " lies outside the volume, yet it changed";
  }
  const fs::path volume_file = tmp_.path() / "volume.raw";
  // With the volume in a file of its own, mtools and fsck.fat can both read it from offset 0,
  // partitioned or not.
  ASSERT_TRUE(extract_partition(back, volume, volume_file));
  expect_volume_holds_copies(volume_file.string(), volume_file);
  // An update finds the copies the same: nothing is copied twice.
  const Ran again = run({"--drive", "C:=" + source_.string(), "--drive", "E:=" + image.string(),
                         "--", "C:\\*.*", "E:\\", "/U"});
  EXPECT_TRUE(again.end.exited && again.end.code == 0) << again.err;
  EXPECT_NE(again.out.find("Files Copied  0 "), std::string::npos) << again.out;
}

// Each format appears once as a bare volume and once partitioned, and qcow2 also with compressed
// clusters, which -c makes qemu-img write.
const FormatCase kFormats[] = {
    {"qcow2 FAT32", "qcow2", {}, 32, false},
    {"qcow2 partitioned", "qcow2", {}, 16, true},
    {"compressed qcow2 FAT16", "qcow2", {"-c"}, 16, false},
    {"compressed qcow2 partitioned", "qcow2", {"-c"}, 16, true},
    {"VMDK FAT16", "vmdk", {}, 16, false},
    {"VMDK partitioned", "vmdk", {}, 16, true},
    {"VDI FAT12", "vdi", {}, 12, false},
    {"VDI partitioned", "vdi", {}, 16, true},
    {"VHDX FAT16", "vhdx", {}, 16, false},
    {"VHDX partitioned FAT32", "vhdx", {}, 32, true},
};
INSTANTIATE_TEST_SUITE_P(Formats, QemuFormatRunTest, ::testing::ValuesIn(kFormats),
                         testkit::named_with<FormatCase>([](const FormatCase& c) {
                           return c.name;
                         }));

// --- exports of a server the test starts

TEST_F(NbdRunTest, AnExportOfQemuNbdTakesCopiesAndAReadOnlyOneGivesThemBackOnly) {
  // Two servers take turns on one raw file: a writable one for the copy, then a read-only one for
  // reading back and for the refused write.
  const fs::path raw = tmp_.path() / "export.img";
  make_fat_image(raw, 32 * kMiB, 16);
  {
    // Without -t qemu-nbd ends once its client has gone, which is enough for the single run here.
    // The block ends the server object before the file is judged.
    NbdServer server("qemu-nbd",
                     {"--socket={socket}", "-x", "dos", "-f", "raw", "--", raw.string()},
                     tmp_.path() / "rw.sock");
    ASSERT_EQ(server.failure(), "");
    copy_onto({"--drive", "E:=" + server.uri("dos")}, "E", "/U");
  }
  expect_volume_holds_copies(raw.string(), raw);

  const std::vector<uint8_t> before = read_file(raw);
  // Here -t keeps the server up between clients, as two runs connect one after the other; -r makes
  // the export read-only.
  NbdServer server("qemu-nbd",
                   {"--socket={socket}", "-t", "-r", "-x", "dos", "-f", "raw", "--", raw.string()},
                   tmp_.path() / "ro.sock");
  ASSERT_EQ(server.failure(), "");
  const fs::path out = tmp_.subdir("out");
  const Ran read = run({"--drive", "D:=" + out.string(), "--drive", "E:=" + server.uri("dos"), "--",
                        "E:\\*.*", "D:\\", "/U"});
  ASSERT_TRUE(read.end.exited && read.end.code == 0) << read.err;
  EXPECT_EQ(testing_media::read_text(out / "file1.txt"), std::string(4000, 'b'));
  // Onto the read-only export: a write-protected disk, which keeps every byte.
  const Ran write = run({"--status", "--drive", "C:=" + source_.string(), "--drive",
                         "E:=" + server.uri("dos"), "--", "C:\\*.*", "E:\\", "/A"});
  EXPECT_TRUE(write.end.exited && write.end.code != 0) << write.out;
  EXPECT_NE(write.err.find("write-protected"), std::string::npos) << write.err;
  // The reference was read before both runs on this server, so the comparison covers the reading
  // run too.
  EXPECT_EQ(read_file(raw), before);
}

TEST_F(NbdRunTest, AFloppyDriveTakesAnExportOfNbdkitOfAFloppysSize) {
  // nbdkit is not in the fixture's list of tools, so its absence skips this test and leaves the
  // others running.
  if (testing_media::find_tool("nbdkit").empty()) {
    GTEST_SKIP() << "nbdkit is not installed (Debian package nbdkit)";
  }
  const fs::path floppy = tmp_.path() / "floppy.img";
  ASSERT_EQ(run_tool("mformat", {"-C", "-f", "1440", "-i", floppy.string(), "::"}).exit_code, 0);
  {
    // The -f of nbdkit keeps it in the foreground, unlike qemu-nbd's -f, which names the image
    // format. The URI is asked for without an export name, so the default export is used.
    NbdServer server("nbdkit", {"-U", "{socket}", "-f", "file", "file=" + floppy.string()},
                     tmp_.path() / "floppy.sock");
    ASSERT_EQ(server.failure(), "");
    copy_onto({"--drive", "A:=" + server.uri()}, "A", "/U");
  }
  expect_volume_holds_copies(floppy.string(), floppy);
}

// --- refusals at start: exit 2, one line, the disk as it was, no server left behind

TEST_F(NbdRunTest, WhatCannotWorkIsRefusedAtStartWithOneLine) {
  // A qemu-nbd of the test's own, serving a FAT export of 10 MiB to several clients in turn.
  const fs::path served = tmp_.path() / "served.img";
  make_fat_image(served, 10 * kMiB, 16);
  // Several cases and runs use this server, so -t has to keep it alive after a client leaves.
  // --shared=4 lets connections overlap, as when one export is mounted on two letters.
  NbdServer server(
      "qemu-nbd",
      {"--socket={socket}", "-t", "--shared=4", "-x", "dos", "-f", "raw", "--", served.string()},
      tmp_.path() / "served.sock");
  ASSERT_EQ(server.failure(), "");

  const fs::path raw = tmp_.path() / "fat.raw";
  make_fat_image(raw, 16 * kMiB, 16);
  const fs::path base = tmp_.path() / "base.qcow2";
  const fs::path layered = tmp_.path() / "layered.qcow2";
  convert(raw, "raw", base, "qcow2");
  // The backing file is given by its bare name, which qemu-img resolves from the directory of the
  // new image. The expected message quotes that same bare name.
  ASSERT_EQ(run_tool("qemu-img", {"create", "-q", "-f", "qcow2", "-b", "base.qcow2", "-F", "qcow2",
                                  layered.string()})
                .exit_code,
            0);
  const fs::path base_vmdk = tmp_.path() / "base.vmdk";
  const fs::path layered_vmdk = tmp_.path() / "layered.vmdk";
  convert(raw, "raw", base_vmdk, "vmdk");
  ASSERT_EQ(run_tool("qemu-img", {"create", "-q", "-f", "vmdk", "-b", "base.vmdk", "-F", "vmdk",
                                  layered_vmdk.string()})
                .exit_code,
            0);
  const fs::path old = tmp_.path() / "old.qcow";
  convert(raw, "raw", old, "qcow");
  const fs::path packed = tmp_.path() / "disk.img.gz";
  // Only ten bytes are written; growing the file to 4096 fills the rest with zeros. The start of
  // the file is therefore all that marks it as gzip.
  testing_media::write_file(packed, {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3});
  fs::resize_file(packed, 4096);
  // A valid image whose 16 MiB were never written and read as zeros, so there is no file system to
  // find.
  const fs::path blank = tmp_.path() / "blank.qcow2";
  ASSERT_EQ(run_tool("qemu-img", {"create", "-q", "-f", "qcow2", blank.string(), "16M"}).exit_code,
            0);
  const fs::path held = tmp_.path() / "held.qcow2";
  convert(raw, "raw", held, "qcow2");
  // QEMU locks an image while it has it open. This object must outlive the loop below, or the case
  // that expects the image in use would find it free.
  NbdServer holder("qemu-nbd", {"--socket={socket}", "-f", "qcow2", "--", held.string()},
                   tmp_.path() / "held.sock");
  ASSERT_EQ(holder.failure(), "");

  struct Case {
    const char* name;
    std::vector<std::string> mounts;
    // A part of the one line on stderr, not necessarily the whole of it.
    std::string said;
  };
  // Nothing ever creates this socket, so connecting has to fail.
  const std::string none = "nbd+unix:///dos?socket=" + (tmp_.path() / "none.sock").string();
  const Case cases[] = {
      {"no server on the socket", {"E:=" + none}, "E: " + none + ": cannot reach the NBD server"},
      {"no server on the port", {"E:=nbd://127.0.0.1:1/dos"}, "cannot reach the NBD server"},
      {"an export the server lacks",
       {"E:=" + server.uri("other")},
       "the NBD server has no export named 'other'"},
      {"a backing file", {"E:=" + layered.string()}, "over the backing file base.qcow2"},
      {"a VMDK over a parent", {"E:=" + layered_vmdk.string()}, "over the backing file base.vmdk"},
      {"qcow of version 1", {"E:=" + old.string()}, "a qcow image of version 1, not a disk image"},
      {"a gzip file", {"E:=" + packed.string()}, "a gzip file, not a disk image that trasko takes"},
      {"an image an emulator holds", {"E:=" + held.string()}, "in use by another program"},
      {"an image without FAT", {"E:=" + blank.string()}, "E: " + blank.string() + ": "},
      {"an export larger than a floppy", {"A:=" + server.uri("dos")}, "larger than any floppy"},
      {"one export on two letters",
       {"E:=" + server.uri("dos"), "F:=" + server.uri("dos")},
       "is mounted on both E: and F:"},
      {"one image on two letters",
       {"E:=" + base.string(), "F:=" + base.string()},
       "is mounted on both E: and F:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read anew for each case, so that a change is reported under the case that made it. The base
    // is compared even where another image is mounted, since the layered image depends on it.
    const std::vector<uint8_t> base_before = read_file(base);
    std::vector<std::string> args = {"--drive", "C:=" + source_.string()};
    for (const std::string& mount : c.mounts) args.insert(args.end(), {"--drive", mount});
    // The first mount names the destination: "E:=..." gives "E" and so the target E:\. A second
    // mount is there just to collide with the first.
    const std::string letter = c.mounts[0].substr(0, 1);
    args.insert(args.end(), {"--", "C:\\*.*", letter + ":\\", "/U"});
    const Ran ran = run(args);
    EXPECT_TRUE(ran.end.exited && ran.end.code == 2) << ran.err << ran.out;
    // Counting line ends catches additional messages, which the search for the expected text would
    // miss.
    EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
    EXPECT_NE(ran.err.find(c.said), std::string::npos) << ran.err;
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(read_file(base), base_before);
  }
  // The servers that the refused runs started are gone with them: the image is free.
  const Ran free_again = run({"--drive", "C:=" + source_.string(), "--drive", "E:=" + base.string(),
                              "--", "C:\\*.*", "E:\\", "/U"});
  // This also shows that the base image can be written when mounted once, so its refusal above
  // came from the second letter.
  EXPECT_TRUE(free_again.end.exited && free_again.end.code == 0) << free_again.err;
}

// --- a kill, and a server gone

// Waits (up to 20 s) for a process that this test process reaps as the subreaper of a killed
// run; false when it is still running (it is then killed by its pid).
bool ends_by_itself(pid_t pid) {
  // At most 2000 rounds of 10 ms make the 20 s. An ended child still answers kill(pid, 0) until it
  // is reaped, so waitpid is tried first; kill covers a process that is already gone. Before the
  // process has been handed over, waitpid fails and kill succeeds, and the loop simply goes on.
  for (int waited = 0; waited < 20000; waited += 10) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid || ::kill(pid, 0) != 0) return true;
    pause_ms(10);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // The process has been killed and reaped by now, so a failing test leaves no server running.
  return false;
}

// The socket directories that libnbd makes in /tmp for the servers it starts.
std::vector<fs::path> server_socket_dirs() {
  std::vector<fs::path> dirs;
  std::error_code error;
  // With the error code, a /tmp that cannot be opened gives an empty list instead of an exception.
  for (const auto& entry : fs::directory_iterator("/tmp", error)) {
    if (entry.path().filename().string().rfind("libnbd", 0) == 0) dirs.push_back(entry.path());
  }
  // remove_orphaned_socket_dirs searches this list with binary_search, which needs it sorted.
  std::sort(dirs.begin(), dirs.end());
  return dirs;
}

// Removes the socket directories made since before whose socket no process listens on any more:
// a run killed with SIGKILL cannot remove its own.
void remove_orphaned_socket_dirs(const std::vector<fs::path>& before) {
  std::ifstream table("/proc/net/unix");
  // Files under /proc report no useful size, so the table is read to its end. The extra
  // parentheses keep the line from being parsed as a function declaration.
  const std::string listening((std::istreambuf_iterator<char>(table)),
                              std::istreambuf_iterator<char>());
  for (const fs::path& dir : server_socket_dirs()) {
    // A directory that was there before the killed run belongs to something else and is kept, even
    // if nothing listens in it.
    if (std::binary_search(before.begin(), before.end(), dir)) continue;
    // A listed socket still has a server, perhaps that of another test running at the same time.
    if (listening.find((dir / "sock").string()) != std::string::npos) continue;
    std::error_code error;
    fs::remove_all(dir, error);
  }
}

TEST_F(NbdRunTest, AKillDuringAWriteLeavesAQcow2ImageThatARerunRepairs) {
  // The servers of a killed run come to this process, which reaps them.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const fs::path big = source_ / "big.bin";
  std::vector<uint8_t> payload(24 * kMiB);
  // The second term shifts the pattern by one every 4099 bytes: byte 4099 is 138 where the first
  // term alone gives 137. Neighbouring blocks of 4096 bytes thus differ, and a block copied to the
  // wrong place shows.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 131 + i / 4099);
  ASSERT_TRUE(testing_media::write_file(big, payload));
  const fs::path raw = tmp_.path() / "disk.raw";
  make_fat_image(raw, 96 * kMiB, 16);
  const fs::path image = tmp_.path() / "disk.qcow2";
  convert(raw, "raw", image, "qcow2");
  const std::vector<std::string> args = {"--drive", "C:=" + source_.string(),
                                         "--drive", "E:=" + image.string(),
                                         "--",      "C:\\*.*",
                                         "E:\\",    "/U"};
  // Must be read before the run starts, or the directory of its server would count as an old one
  // and stay behind.
  const std::vector<fs::path> socket_dirs = server_socket_dirs();
  {
    ProcessSetup setup;
    setup.work_dir = tmp_.subdir("killed");
    setup.args = args;
    TraskoProcess process(setup);
    ASSERT_TRUE(process.started());
    ASSERT_TRUE(faults::stop_mid_copy(process.pid(), big)) << process.errors();
    // Looked up while the run is stopped and still the parent; after the kill the server is no
    // longer its child and could not be found this way.
    const std::vector<pid_t> servers = testing_media::child_processes(process.pid(), "qemu-nbd");
    ASSERT_EQ(servers.size(), 1u) << "the run serves its image through one qemu-nbd";
    ::kill(process.pid(), SIGKILL);
    const std::optional<ProcessEnd> end = process.wait();
    // Death by SIGKILL proves that the run had not already finished, in which case the rerun would
    // have nothing to repair.
    ASSERT_TRUE(end && !end->exited && end->signal == SIGKILL);
    EXPECT_TRUE(ends_by_itself(servers[0])) << "qemu-nbd outlived the run that started it";
  }
  // Comes after the wait for the server, whose socket would otherwise still be listed and its
  // directory kept.
  remove_orphaned_socket_dirs(socket_dirs);
  const Ran rerun = run(args);
  ASSERT_TRUE(rerun.end.exited && rerun.end.code == 0) << rerun.err << rerun.out;
  const fs::path back = tmp_.path() / "back.raw";
  convert(image, "qcow2", back, "raw");
  // Clusters that were allocated before the kill but belong to no file are accepted here; the
  // interrupted run in the last test is held to the stricter fsck_clean.
  EXPECT_TRUE(testing_media::fsck_at_most_lost_clusters(back));
  const fs::path copied = tmp_.path() / "big.out";
  ASSERT_EQ(run_tool("mcopy", {"-i", back.string(), "::BIG.BIN", copied.string()}).exit_code, 0);
  // Comparing inside EXPECT_TRUE keeps the bytes of two 24 MiB buffers out of the failure message.
  EXPECT_TRUE(read_file(copied) == payload) << "the rerun's copy differs from its source";
  // For the small files it is enough that mcopy finds and reads them; their contents are not
  // compared.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(run_tool("mcopy", {"-i", back.string(), "::FILE" + std::to_string(i) + ".TXT",
                                 (tmp_.path() / ("f" + std::to_string(i))).string()})
                  .exit_code,
              0);
  }
}

// The names, sizes and stamps of everything below a directory.
std::vector<std::string> tree_of(const fs::path& root) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // An entry reads as path, size and time stamp with blanks between, the size being "dir" for a
    // directory. The stamp reveals a file rewritten at the same length.
    entries.push_back(entry.path().string() + " " +
                      (entry.is_regular_file() ? std::to_string(entry.file_size()) : "dir") + " " +
                      std::to_string(entry.last_write_time().time_since_epoch().count()));
  }
  // Directory iteration has no fixed order, so two lists could differ without any change on disk.
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST_F(NbdRunTest, AServerGoneMidJobIsACriticalErrorOnItsDiskAndNothingElseIsWritten) {
  const fs::path big = source_ / "big.bin";
  ASSERT_TRUE(testing_media::write_file(big, std::vector<uint8_t>(24 * kMiB, 0x6B)));
  const fs::path raw = tmp_.path() / "export.img";
  make_fat_image(raw, 96 * kMiB, 16);
  NbdServer server("qemu-nbd", {"--socket={socket}", "-x", "dos", "-f", "raw", "--", raw.string()},
                   tmp_.path() / "gone.sock");
  ASSERT_EQ(server.failure(), "");
  // Taken after big.bin is written, since that file belongs to the source that must stay as it is.
  const std::vector<std::string> source_before = tree_of(source_);

  ProcessSetup setup;
  setup.work_dir = tmp_.subdir("gone");
  setup.args = {"--status",
                "--drive",
                "C:=" + source_.string(),
                "--drive",
                "E:=" + server.uri("dos"),
                "--",
                "C:\\*.*",
                "E:\\",
                "/U"};
  TraskoProcess process(setup);
  ASSERT_TRUE(process.started());
  ASSERT_TRUE(faults::stop_mid_copy(process.pid(), big)) << process.errors();
  // The run is stopped at this point, so its directory cannot change while it is listed.
  const std::vector<std::string> work_before = tree_of(setup.work_dir);
  // The server dies while the run is still stopped. Once SIGCONT lets it go on, the run meets the
  // dead connection with its copy unfinished.
  server.kill_now();
  ::kill(process.pid(), SIGCONT);
  const std::optional<ProcessEnd> end = process.wait();
  // An empty result means that the run was still going when the wait gave up, so a hang fails
  // here.
  ASSERT_TRUE(end) << "the run did not end after its server was gone";
  EXPECT_TRUE(end->exited && end->code == 3) << process.errors() << process.output();
  EXPECT_NE(process.errors().find("stopped before its end"), std::string::npos) << process.errors();
  EXPECT_EQ(tree_of(source_), source_before);
  // Only the run's own output grew in its working directory: no file was made there.
  std::vector<std::string> names_before, names_after;
  // Cutting at the first blank leaves the path and drops size and stamp, which change as the
  // output grows. It relies on the paths having no blanks themselves.
  for (const std::string& entry : work_before)
    names_before.push_back(entry.substr(0, entry.find(' ')));
  for (const std::string& entry : tree_of(setup.work_dir))
    names_after.push_back(entry.substr(0, entry.find(' ')));
  EXPECT_EQ(names_after, names_before);
}

// The run is stopped in the middle of a copy, interrupted and resumed; it then has to end its own
// server and leave a volume without errors.
TEST_F(NbdRunTest, CtrlCEndsTheRunAndItsServerAndLeavesTheImageSound) {
  const fs::path big = source_ / "big.bin";
  ASSERT_TRUE(testing_media::write_file(big, std::vector<uint8_t>(24 * kMiB, 0x5C)));
  const fs::path raw = tmp_.path() / "disk.raw";
  make_fat_image(raw, 96 * kMiB, 16);
  const fs::path image = tmp_.path() / "disk.qcow2";
  convert(raw, "raw", image, "qcow2");
  ProcessSetup setup;
  setup.work_dir = tmp_.subdir("interrupted");
  setup.args = {"--drive", "C:=" + source_.string(),
                "--drive", "E:=" + image.string(),
                "--",      "C:\\*.*",
                "E:\\",    "/U"};
  TraskoProcess process(setup);
  ASSERT_TRUE(process.started());
  ASSERT_TRUE(faults::stop_mid_copy(process.pid(), big)) << process.errors();
  const std::vector<pid_t> servers = testing_media::child_processes(process.pid(), "qemu-nbd");
  ASSERT_EQ(servers.size(), 1u);
  // Ctrl-C at a terminal goes to the run's process group: the server has one of its own, so it
  // serves on until the run ends it.
  EXPECT_EQ(::getpgid(servers[0]), servers[0]);
  // SIGINT is sent below to the run alone, so these group checks are what shows that a terminal's
  // Ctrl-C would not reach the server. The signal stays pending in the stopped process until
  // SIGCONT.
  EXPECT_NE(::getpgid(servers[0]), ::getpgid(process.pid()));
  ::kill(process.pid(), SIGINT);
  ::kill(process.pid(), SIGCONT);
  const std::optional<ProcessEnd> end = process.wait();
  ASSERT_TRUE(end && end->exited) << process.errors();
  // 130 is 128 + 2, the shell's code for SIGINT. The run has to return it by exiting normally, as
  // the assertion above rules out death by the signal.
  EXPECT_EQ(end->code, 130) << process.errors();
  // Checked at once, without the waiting of ends_by_itself: the server must be gone by the time
  // the run has ended.
  EXPECT_EQ(::kill(servers[0], 0), -1) << "the server outlived the run";
  const fs::path back = tmp_.path() / "back.raw";
  convert(image, "qcow2", back, "raw");
  EXPECT_TRUE(testing_media::fsck_clean(back));
}

}  // namespace
}  // namespace disks
