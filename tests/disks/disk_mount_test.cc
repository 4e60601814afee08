// Whole runs of the executable on disks made by other tools (sfdisk, mkfs.fat, qemu-img, losetup)
// and judged by them afterwards (fsck.fat, mtools, qemu-img).
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/dos/temp_dir.h"
#include "testing/media/fsck_check.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "tests/disks/disk_run.h"
#include "tests/disks/partitioned_disk.h"
#include "tests/faults/trasko_process.h"

namespace disks {
namespace {

namespace fs = std::filesystem;
using faults::ProcessEnd;
using faults::ProcessSetup;
using faults::TraskoProcess;
using testing_media::read_file;
using testing_media::run_tool;

class DiskMountTest : public DiskRunTest {
 protected:
  void SetUp() override {
    // Only the tools that every test here depends on are listed. losetup and mkfs.ext4 are left
    // out because the few tests that use them look them up themselves and skip alone, so a machine
    // without them still runs the rest.
    prepare({"sfdisk", "mkfs.fat", "fsck.fat", "mdir", "mcopy", "qemu-img"},
            "fdisk, dosfstools, mtools, qemu-utils");
  }
};

// The type 5 entry has no size and so takes what is left of the disk. On 64 MiB that is about 23
// MiB after the two 20 MiB primaries, enough for the two 8 MiB logicals. In an MBR, logicals are
// numbered from 5 whatever the count of primaries, so the numbers run 1, 2, 3, 5, 6. The results
// are used by index, which parts from the number after the third: parts[3] is partition 5 and
// parts[4] is partition 6.
constexpr const char* kMbrScript =
    "label: dos\nsize=20MiB, type=83\nsize=20MiB, type=6\ntype=5\nsize=8MiB, type=e\n"
    "size=8MiB, type=6\n";

TEST_F(DiskMountTest, MbrDiskGivesItsFirstFatPartitionAndALogicalOneOnAnotherLetter) {
  const fs::path image = tmp_.path() / "hd.img";
  std::string failure;
  const std::vector<LaidOut> parts = partition_disk(image, 64, kMbrScript, failure);
  ASSERT_EQ(parts.size(), 5u) << failure;  // 1 Linux, 2 FAT16, 3 extended, 5 and 6 logicals
  // Partition 5 is formatted although nothing is copied to it. It is a usable FAT volume ahead of
  // 6, so a mount that took the first logical instead of the one asked for would succeed and be
  // caught by the checks below.
  for (const LaidOut& p : {parts[1], parts[3], parts[4]}) {
    ASSERT_TRUE(format_partition(image, p, 16, failure)) << failure;
  }
  // Something to see that nothing outside the partitions written changes.
  const std::vector<uint8_t> before = read_file(image);

  // E: the first FAT partition (2, since 1 is Linux); F: logical partition 6.
  copy_onto(
      {"--drive", "E:=" + image.string(), "--drive", "F:=" + image.string(), "--partition", "F:=6"},
      "E");
  // The second run mounts only F:, so the logical partition must be found without E: being mounted
  // from the same image.
  copy_onto({"--drive", "F:=" + image.string(), "--partition", "F:=6"}, "F");

  const std::vector<uint8_t> after = read_file(image);
  ASSERT_EQ(after.size(), before.size());
  // Every sector outside partitions 2 and 6 is compared, which takes in the MBR, the sectors that
  // link the logicals, the gaps left by alignment, and partitions 1 and 5. The 64 MiB image is a
  // whole number of 512-byte sectors (131,072), so no tail is left over.
  for (uint64_t s = 0; s < before.size() / 512; ++s) {
    // Both ranges leave out their end: a 20 MiB partition starting at sector 2048 has 40,960
    // sectors and covers 2048 to 43007, while 43008 already belongs to what follows. With <= here,
    // a write one sector too far would go unnoticed.
    const bool in_written = (s >= parts[1].start && s < parts[1].start + parts[1].size) ||
                            (s >= parts[4].start && s < parts[4].start + parts[4].size);
    if (in_written) continue;
    // A fatal assertion, so the first changed sector ends the test instead of reporting thousands
    // of them.
    ASSERT_TRUE(std::equal(before.begin() + s * 512, before.begin() + (s + 1) * 512,
                           after.begin() + s * 512))
        << "sector " << s << " lies outside the partitions written, yet it changed";
  }
  for (const LaidOut& p : {parts[1], parts[4]}) {
    SCOPED_TRACE("partition " + std::to_string(p.number));
    const fs::path volume = tmp_.path() / ("part" + std::to_string(p.number) + ".img");
    ASSERT_TRUE(extract_partition(image, p, volume));
    // The same volume is handed over in two forms: as a place inside the whole disk image for
    // mtools, and as a file of its own that starts with the boot sector.
    expect_volume_holds_copies(mtools_image(image, p), volume);
  }
  // Logical partition 5 was not asked for: still empty.
  const auto empty = run_tool("mdir", {"-b", "-i", mtools_image(image, parts[3]), "::"});
  EXPECT_EQ(empty.output.find("FILE"), std::string::npos) << empty.output;
}

TEST_F(DiskMountTest, GptDiskGivesItsBasicDataPartition) {
  const fs::path image = tmp_.path() / "gpt.img";
  std::string failure;
  const std::vector<LaidOut> parts =
      partition_disk(image, 64,
                     "label: gpt\nsize=8MiB, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n"
                     "size=30MiB, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n",
                     failure);
  ASSERT_EQ(parts.size(), 2u) << failure;
  ASSERT_TRUE(format_partition(image, parts[1], 16, failure)) << failure;
  // No --partition is given, so the default choice has to pass over the first partition and settle
  // on the second.
  copy_onto({"--drive", "G:=" + image.string()}, "G");
  const fs::path volume = tmp_.path() / "part2.img";
  ASSERT_TRUE(extract_partition(image, parts[1], volume));
  expect_volume_holds_copies(mtools_image(image, parts[1]), volume);
  // This asks sfdisk whether the table is still consistent after the copy; the bytes outside the
  // partition are not compared here as they are in the MBR test.
  const auto check = run_tool("sfdisk", {"--verify", image.string()});
  EXPECT_EQ(check.exit_code, 0) << "the GPT is untouched: " << check.output;
}

// A FAT16 volume, superfloppy or partitioned, inside a VHD that qemu-img made.
TEST_F(DiskMountTest, VhdFixedAndDynamicHoldWhatWasCopiedAsQemuReadsThem) {
  // Four passes share one temporary directory. vol.raw and back.raw are used by all of them and
  // each .vhd name by two, so those files are removed before being made again; removing one that
  // does not exist yet is no error.
  for (const char* subformat : {"fixed", "dynamic"}) {
    for (const bool partitioned : {false, true}) {
      SCOPED_TRACE(std::string(subformat) + (partitioned ? " partitioned" : " superfloppy"));
      const fs::path raw = tmp_.path() / "vol.raw";
      fs::remove(raw);
      std::string failure;
      // The superfloppy case: the volume starts at sector 0 and has 32,768 sectors, and 32,768 ×
      // 512 is the 16 MiB (16 << 20) the file is resized to below. Change one and the other must
      // follow. The partitioned case replaces this with what sfdisk laid out.
      LaidOut volume{0, 0, 32768};
      if (partitioned) {
        const auto parts =
            partition_disk(raw, 32, "label: dos\nstart=2048, size=20MiB, type=e\n", failure);
        ASSERT_EQ(parts.size(), 1u) << failure;
        volume = parts[0];
      } else {
        // The unnamed stream creates the file and closes it at the end of the statement;
        // resize_file needs an existing file and fills it up with zeros.
        std::ofstream(raw, std::ios::binary);
        fs::resize_file(raw, 16 << 20);
      }
      ASSERT_TRUE(format_partition(raw, volume, 16, failure)) << failure;
      const fs::path vhd = tmp_.path() / (std::string(subformat) + ".vhd");
      fs::remove(vhd);
      // vpc is the name qemu gives the VHD format. The volume is formatted before the conversion,
      // so the program meets a VHD that already holds an empty FAT16 volume.
      const auto made =
          run_tool("qemu-img", {"convert", "-f", "raw", "-O", "vpc", "-o",
                                std::string("subformat=") + subformat, raw.string(), vhd.string()});
      ASSERT_EQ(made.exit_code, 0) << made.output;

      copy_onto({"--drive", "E:=" + vhd.string()}, "E");

      const auto check = run_tool("qemu-img", {"check", "-f", "vpc", vhd.string()});
      // Exit code 63 means that qemu-img has no consistency check for the format, which counts as
      // a pass. The stronger proof is the conversion back to raw below, where qemu has to find
      // each sector by itself.
      EXPECT_TRUE(check.exit_code == 0 || check.exit_code == 63) << check.output;
      const fs::path back = tmp_.path() / "back.raw";
      fs::remove(back);
      const auto converted =
          run_tool("qemu-img", {"convert", "-f", "vpc", "-O", "raw", vhd.string(), back.string()});
      ASSERT_EQ(converted.exit_code, 0) << converted.output;
      const fs::path extracted = tmp_.path() / "extracted.img";
      // The start and size found on the raw disk still hold here, since converting to VHD and back
      // keeps each sector at its number.
      ASSERT_TRUE(extract_partition(back, volume, extracted));
      expect_volume_holds_copies(mtools_image(back, volume), extracted);
    }
  }
}

TEST_F(DiskMountTest, ALoopDeviceOfAPartitionedDiskIsAFixedDrive) {
  const fs::path image = tmp_.path() / "hd.img";
  std::string failure;
  const auto parts = partition_disk(image, 32, "label: dos\nsize=20MiB, type=6\n", failure);
  ASSERT_EQ(parts.size(), 1u) << failure;
  ASSERT_TRUE(format_partition(image, parts[0], 16, failure)) << failure;
  // The skip comes after partitioning and formatting, so a failure in those steps still shows on
  // machines without root.
  if (::geteuid() != 0 || testing_media::find_tool("losetup").empty()) {
    GTEST_SKIP() << "no loop device: this test needs root and losetup";
  }
  const auto attached = run_tool("losetup", {"--find", "--show", image.string()});
  if (attached.exit_code != 0) {
    GTEST_SKIP() << "no loop device: losetup failed: " << attached.output;
  }
  // losetup prints the device it picked and a newline, as in "/dev/loop0\n"; the newline must go
  // or it would become part of the path. Without one, find gives npos and substr keeps the whole
  // text.
  const std::string device = attached.output.substr(0, attached.output.find('\n'));
  copy_onto({"--drive", "E:=" + device}, "E");
  // A failed assertion inside copy_onto returns only from copy_onto, so the device is detached
  // even then and does not stay behind on the host. The image file is read only after this.
  EXPECT_EQ(run_tool("losetup", {"--detach", device}).exit_code, 0);
  const fs::path volume = tmp_.path() / "part1.img";
  ASSERT_TRUE(extract_partition(image, parts[0], volume));
  expect_volume_holds_copies(mtools_image(image, parts[0]), volume);
}

// A USB floppy drive stands as a block device on A:: a loop device over a blank 1.44M file.
TEST_F(DiskMountTest, ABlockDeviceOnAFloppyDriveIsFormattedToItsOwnSizeOnly) {
  const fs::path medium = tmp_.path() / "usb.img";
  std::ofstream(medium, std::ios::binary);
  // 1,474,560 bytes are 2,880 sectors of 512 bytes, the size of a 1.44M floppy.
  fs::resize_file(medium, 1474560);
  if (::geteuid() != 0 || testing_media::find_tool("losetup").empty()) {
    GTEST_SKIP() << "no loop device: this test needs root and losetup";
  }
  const auto attached = run_tool("losetup", {"--find", "--show", medium.string()});
  if (attached.exit_code != 0) GTEST_SKIP() << "no loop device: " << attached.output;
  const std::string device = attached.output.substr(0, attached.output.find('\n'));
  // A 720K medium is not what the device holds: refused as a drive refuses a medium it cannot
  // take, and nothing is written.
  const Ran other_size = run({"--drive", "C:=" + source_.string(), "--drive", "A:=" + device, "--",
                              "C:\\*.*", "A:\\", "/FF720"});
  EXPECT_NE(other_size.out.find("Media type not found"), std::string::npos) << other_size.out;
  // The medium began as zeros, so a single byte written by the refused format would show.
  EXPECT_TRUE(read_file(medium) == std::vector<uint8_t>(1474560, 0));
  // With /F and no size, the format has to take its size from the device.
  copy_onto({"--drive", "A:=" + device}, "A", "/F");
  EXPECT_EQ(run_tool("losetup", {"--detach", device}).exit_code, 0);
  EXPECT_EQ(fs::file_size(medium), 1474560u) << "never past the device's end";
  // A floppy has no partition table, so the whole file is the volume and nothing needs extracting.
  expect_volume_holds_copies(medium.string(), medium);
}

// Every disk that cannot be used is refused before the program starts: exit 2, one line on
// standard error naming the drive, the path and what was found, and the disk unchanged.
TEST_F(DiskMountTest, UnusableDisksAreRefusedWithOneLineAndNothingWritten) {
  const fs::path hd = tmp_.path() / "hd.img";
  std::string failure;
  // The 64 MiB given here is the 67,108,864 bytes in the expected line for A: below, and the
  // partition sizes and types appear in the others. A change to this layout must be carried into
  // the table.
  const auto parts =
      partition_disk(hd, 64, "label: dos\nsize=40MiB, type=83\nsize=20MiB, type=6\n", failure);
  ASSERT_EQ(parts.size(), 2u) << failure;
  const fs::path linux_only = tmp_.path() / "linux.img";
  ASSERT_EQ(partition_disk(linux_only, 16, "label: dos\nsize=8MiB, type=83\n", failure).size(), 1u)
      << failure;
  ASSERT_TRUE(format_partition(hd, parts[1], 16, failure)) << failure;
  const fs::path gz = tmp_.path() / "floppy.img.gz";
  testing_media::write_file(gz, {0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 3});
  // A mistyped A:= names a text file or an archive: neither is a floppy.
  const fs::path notes = tmp_.path() / "notes.txt";
  std::ofstream(notes) << "Bring the backup floppies.\n";
  // One floppy image on A: and, through a hard link, on B:: formatting B: would erase A:.
  const fs::path fa = tmp_.path() / "fa.img";
  const fs::path fb = tmp_.path() / "fb.img";
  ASSERT_TRUE(testing_media::write_floppy(fa, media::FloppyType::k1440K));
  // The two canonical paths stay different, since a hard link is a second name and not a pointer
  // to the first. Comparing paths would therefore miss the clash; the files themselves have to be
  // recognised as one. The expected line names the path given for B:, the later drive.
  fs::create_hard_link(fa, fb);
  const fs::path tarball = tmp_.path() / "arch.tar";
  // -C makes tar store the bare name notes.txt. The text file is complete by now, because the
  // unnamed stream that wrote it closed at the end of its statement.
  ASSERT_EQ(
      run_tool("tar", {"-cf", tarball.string(), "-C", tmp_.path().string(), "notes.txt"}).exit_code,
      0);
  const std::string h = hd.string();
  struct Case {
    std::vector<std::string> args;
    std::string line;  // the whole line, after "trasko: "
  };
  // The lines are matched in full, so a change to the wording, the order of partitions or the
  // digit grouping of a message must be made here too. A hint with --partition appears where the
  // disk does have a FAT partition to offer, as in the cases for partitions 1 and 7, but not for
  // the disk with Linux alone. In the last case E: and F: both fall to partition 2 by default,
  // which makes them one volume; the same image on two letters is accepted when each gets its own
  // partition.
  const Case cases[] = {
      {{"--drive", "E:=" + linux_only.string()},
       "E: " + linux_only.string() + ": MBR: 1 Linux (83h) 8 MiB; none holds a FAT volume"},
      {{"--drive", "E:=" + h, "--partition", "E:=1"},
       "E: " + h +
           ": partition 1 holds no FAT volume; MBR: 1 Linux (83h) 40 MiB, 2 FAT16 20 MiB; "
           "--partition E:=2 picks one"},
      {{"--drive", "E:=" + h, "--partition", "E:=7"},
       "E: " + h +
           ": there is no partition 7; MBR: 1 Linux (83h) 40 MiB, 2 FAT16 20 MiB; "
           "--partition E:=2 picks one"},
      {{"--drive", "A:=" + h},
       "A: " + h +
           ": a file of 67,108,864 bytes, larger than any floppy disk (2,949,120 bytes); "
           "a floppy drive never formats it"},
      {{"--drive", "A:=" + gz.string()},
       "A: " + gz.string() + ": a gzip file, not a floppy image; a floppy drive never formats it"},
      {{"--drive", "A:=" + notes.string()},
       "A: " + notes.string() +
           ": a text file, not a floppy image; a floppy drive never formats it"},
      {{"--drive", "A:=" + tarball.string()},
       "A: " + tarball.string() +
           ": a tar file, not a floppy image; a floppy drive never formats it"},
      {{"--drive", "A:=" + fa.string(), "--drive", "B:=" + fb.string()},
       "the image " + fs::weakly_canonical(fb).string() + " is mounted on both A: and B:"},
      {{"--drive", "A:=nodir/x.img"}, "A: nodir/x.img: the directory nodir does not exist"},
      {{"--drive", "A:=~/x.img"},
       "A: ~/x.img: the directory ~ does not exist (the shell did not expand ~: write $HOME or "
       "the full path)"},
      {{"--drive", "E:=" + h, "--drive", "F:=" + h},
       "the same volume of " + fs::weakly_canonical(hd).string() +
           " is mounted on both E: and F: (--partition gives each letter a partition)"},
  };
  // Taken after partition 2 was formatted and compared once after the loop, so a write by any of
  // the cases shows up.
  const std::vector<uint8_t> before = read_file(hd);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> args = c.args;
    // The same arguments serve every case, even those that mount no C: or E:, because the refusal
    // comes before the program would use them.
    args.insert(args.end(), {"--", "C:\\*.*", "E:\\"});
    const Ran ran = run(args);
    // Checked apart from the code, so that a process ended by a signal is told from one that
    // exited with 2.
    EXPECT_TRUE(ran.end.exited);
    EXPECT_EQ(ran.end.code, 2);
    // Equality and not a search: a second line or an extra warning fails the case as well.
    EXPECT_EQ(ran.err, "trasko: " + c.line + "\n");
    EXPECT_EQ(ran.out, "");
  }
  EXPECT_TRUE(read_file(hd) == before) << "a refused disk is never written";
  EXPECT_EQ(read_file(gz).size(), 10u);
}

TEST_F(DiskMountTest, WhatANonFatDiskHoldsIsNamedInItsRefusal) {
  if (testing_media::find_tool("mkfs.ext4").empty()) {
    GTEST_SKIP() << "mkfs.ext4 is not installed (Debian package e2fsprogs)";
  }
  const fs::path whole = tmp_.path() / "ext4.img";
  std::ofstream(whole, std::ios::binary);
  fs::resize_file(whole, 16 << 20);
  ASSERT_EQ(run_tool("mkfs.ext4", {"-q", whole.string()}).exit_code, 0);
  const fs::path hd = tmp_.path() / "hd.img";
  std::string failure;
  ASSERT_EQ(partition_disk(hd, 32, "label: dos\nsize=20MiB, type=83\n", failure).size(), 1u)
      << failure;
  // The offset is 2048 × 512 = 1,048,576, where sfdisk puts the first partition by default, and
  // 20M keeps the file system within its 20 MiB. The offset is not taken from the layout returned
  // above, so another start would leave the ext4 outside the partition.
  ASSERT_EQ(run_tool("mkfs.ext4", {"-q", "-E", "offset=1048576", hd.string(), "20M"}).exit_code, 0);
  struct Case {
    fs::path image;
    std::string line;
  };
  // Without a partition table the whole file is described; with one, what was found inside is
  // added to the entry of its partition.
  const Case cases[] = {
      {whole, "no usable FAT volume and no partition table (ext4, 16 MiB)"},
      {hd, "MBR: 1 Linux (83h) holding ext4 20 MiB; none holds a FAT volume"},
  };
  for (const Case& c : cases) {
    const Ran ran = run({"--drive", "E:=" + c.image.string(), "--", "C:\\*.*", "E:\\"});
    EXPECT_EQ(ran.end.code, 2);
    EXPECT_EQ(ran.err, "trasko: E: " + c.image.string() + ": " + c.line + "\n");
  }
}

TEST_F(DiskMountTest, AFatVolumeInAPartitionTyped83hIsFat) {
  // Partition 1 typed 83h holds FAT16, partition 2 typed 06h holds nothing: the boot sector
  // decides, by --partition and by default.
  const fs::path image = tmp_.path() / "hd.img";
  std::string failure;
  const std::vector<LaidOut> parts =
      partition_disk(image, 48, "label: dos\nsize=20MiB, type=83\nsize=20MiB, type=6\n", failure);
  ASSERT_EQ(parts.size(), 2u) << failure;
  ASSERT_TRUE(format_partition(image, parts[0], 16, failure)) << failure;
  struct Case {
    const char* name;
    std::vector<std::string> mount;
  };
  // Both cases write to the same image, so the second starts from what the first left there.
  const Case cases[] = {
      {"--partition E:=1", {"--drive", "E:=" + image.string(), "--partition", "E:=1"}},
      {"the default choice", {"--drive", "E:=" + image.string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    copy_onto(c.mount, "E", "/A");
    const fs::path volume = tmp_.path() / "part1.img";
    // Removed so that the second pass cannot judge the volume extracted by the first.
    fs::remove(volume);
    ASSERT_TRUE(extract_partition(image, parts[0], volume));
    expect_volume_holds_copies(mtools_image(image, parts[0]), volume);
  }
  // The empty 06h partition is still refused, named by what its boot sector holds.
  const Ran refused =
      run({"--drive", "E:=" + image.string(), "--partition", "E:=2", "--", "C:\\*.*", "E:\\"});
  EXPECT_EQ(refused.end.code, 2);
  // Partition 1 is listed as FAT16 although its type byte is 83h, whereas an 83h partition without
  // a FAT volume is listed as Linux in the refusals above. Only this part of the line is matched.
  EXPECT_NE(refused.err.find("partition 2 holds no FAT volume; MBR: 1 FAT16 20 MiB"),
            std::string::npos)
      << refused.err;
}

TEST_F(DiskMountTest, AnExistingImageWhoseNameHoldsHashOrCommaIsThatOneDisk) {
  for (const char* name : {"Game #1.img", "Island, Disk 1.img"}) {
    SCOPED_TRACE(name);
    const fs::path image = tmp_.path() / name;
    ASSERT_TRUE(testing_media::write_floppy(image, media::FloppyType::k1440K));
    // The path is one argument, spaces included, and has to reach the existing file with # and
    // comma taken as plain characters.
    copy_onto({"--drive", "A:=" + image.string()}, "A");
    const auto listing = run_tool("mdir", {"-b", "-i", image.string(), "::"});
    // mdir opens the image by its full name without the program's help, so a hit shows that the
    // copy landed in this very file. With -b it prints one path a line; matching from "::/" to the
    // newline accepts only the exact name in the root directory.
    EXPECT_NE(listing.output.find("::/file0.txt\n"), std::string::npos) << listing.output;
  }
}

}  // namespace
}  // namespace disks
