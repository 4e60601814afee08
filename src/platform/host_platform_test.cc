/*
 * Runs a whole HostPlatform over image files in a scratch directory with a scripted console. One
 * test looks into the image file from outside to see when written data arrives there. The other
 * builds a partitioned disk byte by byte, mounts both partitions at once, and then holds a lock on
 * the file to see the platform refuse it.
 */
#include "platform/host_platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/console/scripted_console.h"
#include "testing/media/image_builder.h"
#include "testing/media/scratch_dir.h"

namespace platform {
namespace {

using testing_media::ScratchDir;

// The part must lie in one piece, which the 2000 bytes of the test do on a newly made floppy.
bool holds(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& part) {
  return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

TEST(HostPlatform, WhatTheDrivesHoldBackIsOnTheDiskBeforeAKeyIsAwaited) {
  ScratchDir dir;
  const auto image = dir / "a.img";
  ASSERT_TRUE(testing_media::write_floppy(image, media::FloppyType::k1440K));
  testkit::ScriptedConsole console;
  console.type("\r");
  PlatformSpec spec;
  spec.mounts.push_back({'A', image.string()});
  spec.default_c = dir.path();
  auto opened = HostPlatform::open(spec, console);
  ASSERT_TRUE(opened) << opened.error().reason;
  HostPlatform& host = **opened;
  trasko::Platform program = host.program_platform();
  const std::vector<uint8_t> data(2000, 0xC7);
  const dos::FileHandle file = program.dos.create("A:\\OPEN.BIN", 0x20);
  ASSERT_EQ(program.dos.write(file, data), data.size());
  // Without this check the one after the prompt would also pass if each write went straight to the
  // image.
  EXPECT_FALSE(holds(testing_media::read_file(image), data)) << "held back while the file is open";
  program.dos.wait_key();
  EXPECT_TRUE(holds(testing_media::read_file(image), data))
      << "a prompt may be answered by taking the disk out: it is written first";
  program.dos.close(file);
}

TEST(HostPlatform, TwoPartitionsOfOneDiskShareItsLockAndADiskHeldElsewhereIsRefused) {
  ScratchDir dir;
  // An MBR with two FAT16 partitions of 16 MiB each.
  const auto layout = testing_media::fat16_layout(32768);
  // 67584 sectors, or 33 MiB: 2048 before the first partition, then two of 32768.
  std::vector<uint8_t> disk(uint64_t{2048 + 2 * 32768} * 512, 0);
  const std::vector<uint8_t> volume = testing_media::build_volume(layout);
  for (uint64_t first : {uint64_t{2048}, uint64_t{2048 + 32768}}) {
    std::copy(volume.begin(), volume.end(),
              disk.begin() + static_cast<std::ptrdiff_t>(first * 512));
  }
  const uint32_t starts[2] = {2048, 2048 + 32768};
  for (int i = 0; i < 2; ++i) {
    // The table starts at 1BEh with 16 bytes for each entry, so the second is at 1CEh. Byte 4 is
    // the type, 06h for FAT16.
    uint8_t* e = &disk[0x1BE + 16 * i];
    e[4] = 0x06;
    for (int b = 0; b < 4; ++b) {
      // Start and length are little-endian sector numbers: 34816 is 8800h and is stored as 00 88
      // 00 00.
      e[8 + b] = static_cast<uint8_t>(starts[i] >> (8 * b));
      e[12 + b] = static_cast<uint8_t>(32768u >> (8 * b));
    }
  }
  disk[510] = 0x55;
  disk[511] = 0xAA;
  const auto image = dir / "hd.img";
  ASSERT_TRUE(testing_media::write_file(image, disk));
  {
    testkit::ScriptedConsole console;
    PlatformSpec spec;
    spec.mounts.push_back({'E', image.string()});
    // E: names no partition and gets the first FAT one. F: is the same file, so opening it a
    // second time would run into the platform's own lock.
    spec.mounts.push_back({'F', image.string(), 2});
    spec.default_c = dir.path();
    auto opened = HostPlatform::open(spec, console);
    ASSERT_TRUE(opened) << opened.error().reason;
    HostPlatform& host = **opened;
    trasko::Platform program = host.program_platform();
    for (const char* name : {"E:\\ONE.TXT", "F:\\TWO.TXT"}) {
      const dos::FileHandle file = program.dos.create(name, 0x20);
      const std::vector<uint8_t> text = {'h', 'i'};
      EXPECT_EQ(program.dos.write(file, text), 2u) << name;
      EXPECT_TRUE(program.dos.close(file)) << name;
    }
    EXPECT_FALSE(program.dos.same_file("E:\\ONE.TXT", "F:\\TWO.TXT"))
        << "the first entries of two partitions are two files";
  }
  {
    const int other = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    // A flock belongs to the open file, not to the process, so this second open conflicts just as
    // another program's would.
    ASSERT_EQ(::flock(other, LOCK_SH), 0);
    testkit::ScriptedConsole console;
    PlatformSpec spec;
    spec.mounts.push_back({'E', image.string()});
    spec.default_c = dir.path();
    auto refused = HostPlatform::open(spec, console);
    ASSERT_FALSE(refused);
    // Only the start is compared, as the text in the parentheses depends on who holds the lock.
    EXPECT_EQ(
        refused.error().reason.rfind("E: " + image.string() + ": in use by another program (", 0),
        0u)
        << refused.error().reason;
    ::close(other);
  }
}

}  // namespace
}  // namespace platform
