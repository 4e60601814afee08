// Damaged disks made from sound ones that mtools wrote: directories that point back into the tree,
// a boot sector that puts the FAT into file data, chains that run into free or shared clusters.
// Every job ends, copies what is sound, never changes the source disk and never writes a cluster
// that another file's chain uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dos/drive.h"
#include "dos/image/image_drive.h"
#include "media/disk_image.h"
#include "media/floppy_type.h"
#include "testing/dos/temp_dir.h"
#include "testing/job/job_harness.h"
#include "testing/media/fat_image_editor.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "tests/faults/host_tree.h"
#include "tests/faults/image_check.h"

namespace faults {
namespace {

namespace fs = std::filesystem;
using testing_media::FatImageEditor;
using testing_media::run_tool;
using Files = std::map<std::string, std::string>;

// The host files below dir, by their path relative to it.
Files host_files(const fs::path& dir) {
  Files files;
  if (!fs::exists(dir)) return files;
  for (const auto& item : fs::recursive_directory_iterator(dir)) {
    if (!item.is_regular_file()) continue;
    files[fs::relative(item.path(), dir).string()] = read_host_file(item.path()).value_or("?");
  }
  return files;
}

class ImageDamageTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = testing_media::missing_tools_message();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }

  // A 1.44M floppy made by mformat holding A.TXT, SUB\B.TXT and SUB\DEEP\X.TXT.
  void make_tree_disk() {
    ASSERT_EQ(run_tool("mformat", {"-C", "-f", "1440", "-i", disk_.string(), "::"}).exit_code, 0);
    ASSERT_EQ(run_tool("mmd", {"-i", disk_.string(), "::SUB", "::SUB/DEEP"}).exit_code, 0);
    put("A.TXT", "::A.TXT", pattern(3000, 1));
    put("B.TXT", "::SUB/B.TXT", pattern(700, 2));
    put("X.TXT", "::SUB/DEEP/X.TXT", pattern(1500, 3));
  }

  void put(const std::string& name, const std::string& where, const std::string& content) {
    const fs::path host = dir_.path() / name;
    write_host_file(host, content);
    ASSERT_EQ(run_tool("mcopy", {"-m", "-i", disk_.string(), host.string(), where}).exit_code, 0);
  }

  std::unique_ptr<dos::Drive> drive() {
    return dos::make_fixed_image_drive(std::make_unique<media::DiskImage>(disk_));
  }

  testkit::TempDir dir_;
  fs::path disk_ = dir_.path() / "a.img";
};

// One kind of damage: directory entries that do not name a directory of their own.
struct DirectoryDamage {
  const char* name;
  std::function<void(FatImageEditor&)> apply;
  std::vector<std::string> damaged;  // a path through the damage, which DOS does not find
};

void PrintTo(const DirectoryDamage& d, std::ostream* os) { *os << d.name; }

const DirectoryDamage kDirectoryDamage[] = {
    {"SelfEntry",
     [](FatImageEditor& e) {
       const uint32_t deep = e.cluster_of({"SUB", "DEEP"});
       e.add_entry(deep, "LOOP       ", 0x10, deep);
     },
     {"SUB", "DEEP", "LOOP"}},
    {"ParentEntry",
     [](FatImageEditor& e) {
       e.add_entry(e.cluster_of({"SUB", "DEEP"}), "UP         ", 0x10, e.cluster_of({"SUB"}));
     },
     {"SUB", "DEEP", "UP"}},
    {"TwoSelfEntries",
     [](FatImageEditor& e) {
       const uint32_t deep = e.cluster_of({"SUB", "DEEP"});
       e.add_entry(deep, "X          ", 0x10, deep);
       e.add_entry(deep, "Y          ", 0x10, deep);
     },
     {"SUB", "DEEP", "Y"}},
    {"DirectoryAtAFilesCluster",
     [](FatImageEditor& e) { e.add_entry(0, "FAKE       ", 0x10, e.cluster_of({"A.TXT"})); },
     {"FAKE"}},
    {"RootEntryAtTheRootOfAnother",
     [](FatImageEditor& e) {
       // A second entry for DEEP in the root: its ".." names SUB, so it is not the root's.
       e.add_entry(0, "DEEP2      ", 0x10, e.cluster_of({"SUB", "DEEP"}));
     },
     {"DEEP2"}},
};

class DirectoryDamageTest : public ImageDamageTest,
                            public testing::WithParamInterface<DirectoryDamage> {};

TEST_P(DirectoryDamageTest, IsPathNotFoundAndEveryTreeJobPassesItOver) {
  make_tree_disk();
  std::vector<uint8_t> bytes = testing_media::read_file(disk_);
  FatImageEditor editor(bytes);
  GetParam().apply(editor);
  ASSERT_TRUE(testing_media::write_file(disk_, bytes));

  EXPECT_EQ(drive()->check_directory(GetParam().damaged).error(), dos::DosError::kPathNotFound);
  const Files sound = {{"A.TXT", pattern(3000, 1)},
                       {"SUB/B.TXT", pattern(700, 2)},
                       {"SUB/DEEP/X.TXT", pattern(1500, 3)}};
  for (const char* tail : {"A:\\*.* C:\\ /U", "A:\\*.* C:\\ /I", "A:\\*.* C:\\ /U /Y"}) {
    SCOPED_TRACE(tail);
    testkit::JobHarness harness;
    harness.mount_floppy('A', disk_.string());
    const fs::path c = harness.mount_host('C');
    const testkit::JobRun run = harness.run(tail);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(host_files(c), sound) << run.output;
  }
  EXPECT_EQ(testing_media::read_file(disk_), bytes) << "the source disk is not changed";
}

INSTANTIATE_TEST_SUITE_P(Damage, DirectoryDamageTest, testing::ValuesIn(kDirectoryDamage),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A boot sector that says 144 reserved sectors instead of 1: the FAT and the root are read from
// file data, whatever it holds (here, directory sectors of the tree itself).
TEST_F(ImageDamageTest, ABootSectorThatPutsTheFatIntoFileDataEndsEveryJob) {
  make_tree_disk();
  // Many subdirectories, so the sectors read as FAT and root are directory sectors.
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(run_tool("mmd", {"-i", disk_.string(), "::D" + std::to_string(i)}).exit_code, 0);
  }
  std::vector<uint8_t> bytes = testing_media::read_file(disk_);
  bytes[0x0E] = 144;
  bytes[0x0F] = 0;
  ASSERT_TRUE(testing_media::write_file(disk_, bytes));
  for (const char* tail : {"A:\\*.* C:\\ /U", "A:\\*.* C:\\ /I"}) {
    SCOPED_TRACE(tail);
    testkit::JobHarness harness;
    harness.mount_floppy('A', disk_.string());
    harness.mount_host('C');
    EXPECT_EQ(harness.run(tail).status, 0);
  }
  EXPECT_EQ(testing_media::read_file(disk_), bytes);
}

// A boot sector whose reserved-sector count moves the root onto file data: the root then holds
// whatever the files hold, names with NUL bytes, equal names and entries no DOS call could make.
// Every count that keeps the volume inside the disk gives a job that ends.
TEST_F(ImageDamageTest, ABootSectorThatMovesTheRootOntoFileDataEndsEveryJob) {
  make_tree_disk();
  put("R.BIN", "::R.BIN", pattern(9000, 7));
  const std::vector<uint8_t> sound = testing_media::read_file(disk_);
  for (uint16_t reserved = 2; reserved <= 60; ++reserved) {
    SCOPED_TRACE("reserved sectors " + std::to_string(reserved));
    std::vector<uint8_t> bytes = sound;
    bytes[0x0E] = static_cast<uint8_t>(reserved);
    bytes[0x0F] = 0;
    ASSERT_TRUE(testing_media::write_file(disk_, bytes));
    testkit::JobHarness harness;
    harness.mount_floppy('A', disk_.string());
    harness.mount_host('C');
    EXPECT_EQ(harness.run("A:\\*.* C:\\ /U").status, 0);
    EXPECT_EQ(testing_media::read_file(disk_), bytes);
  }
}

// Names in a directory that no DOS call could make, on a floppy and inside partitioned and VHD
// disks: every search over them ends, the sound files are copied and the disk stays as it was.
enum class Container : uint8_t { kFloppy, kMbrPartition, kVhd };

struct NameDamage {
  const char* name;
  Container container;
  // Damages the volume's bytes (a FAT12 volume holding A.TXT, N.TXT, SUB\B.TXT and SUB\DEEP).
  std::function<void(std::vector<uint8_t>&)> apply;
};

void PrintTo(const NameDamage& d, std::ostream* os) { *os << d.name; }

// Replaces byte `at` of the first root entry named name11 (directory or file).
void poke_root_name(std::vector<uint8_t>& volume, const std::string& name11, size_t at,
                    uint8_t value) {
  const size_t root = (1 + 2 * 9) * 512;  // a 1.44M floppy's layout, as mformat makes it
  for (size_t slot = root; slot < root + 14 * 512; slot += 32) {
    if (std::equal(name11.begin(), name11.end(), volume.begin() + static_cast<long>(slot))) {
      volume[slot + at] = value;
      return;
    }
  }
  ADD_FAILURE() << name11 << " not in the root";
}

const NameDamage kNameDamage[] = {
    {"NulInADirectoryName", Container::kFloppy,
     [](std::vector<uint8_t>& v) { poke_root_name(v, "SUB        ", 1, 0); }},
    {"NulInAFileName", Container::kFloppy,
     [](std::vector<uint8_t>& v) { poke_root_name(v, "N       TXT", 1, 0); }},
    {"NulAsAFileNamesLastCharacter", Container::kFloppy,
     [](std::vector<uint8_t>& v) { poke_root_name(v, "N       TXT", 10, 0); }},
    {"TwoEqualNames", Container::kFloppy,
     [](std::vector<uint8_t>& v) {
       FatImageEditor editor(v);
       ASSERT_TRUE(editor.add_entry(0, "N       TXT", 0x20, editor.cluster_of({"N.TXT"}), 300));
     }},
    {"NulInAnMbrPartition", Container::kMbrPartition,
     [](std::vector<uint8_t>& v) { poke_root_name(v, "SUB        ", 1, 0); }},
    {"NulInAVhd", Container::kVhd,
     [](std::vector<uint8_t>& v) {
       poke_root_name(v, "SUB        ", 1, 0);
       poke_root_name(v, "N       TXT", 2, 0);
     }},
};

class NameDamageTest : public ImageDamageTest, public testing::WithParamInterface<NameDamage> {};

TEST_P(NameDamageTest, EverySearchEndsAndTheSoundFilesAreCopied) {
  const Container container = GetParam().container;
  if (container != Container::kFloppy) {
    for (const char* tool : {"sfdisk", "qemu-img"}) {
      if (testing_media::find_tool(tool).empty()) {
        GTEST_SKIP() << tool << " is not installed (Debian packages fdisk, qemu-utils)";
      }
    }
  }
  make_tree_disk();
  put("N.TXT", "::N.TXT", pattern(300, 4));
  std::vector<uint8_t> volume = testing_media::read_file(disk_);
  GetParam().apply(volume);

  // The volume as it is, or as the one partition of an MBR disk (from sector 2048 on).
  fs::path disk = disk_;
  if (container != Container::kFloppy) {
    const fs::path raw = dir_.path() / "disk.raw";
    std::vector<uint8_t> bytes(2048 * 512 + volume.size() + 64 * 1024, 0);
    std::copy(volume.begin(), volume.end(), bytes.begin() + 2048 * 512);
    ASSERT_TRUE(testing_media::write_file(raw, bytes));
    const fs::path script = dir_.path() / "table";
    write_host_file(script, "label: dos\nstart=2048, size=2880, type=1\n");
    ASSERT_EQ(run_tool("sh", {"-c", "sfdisk -q '" + raw.string() + "' < '" + script.string() + "'"})
                  .exit_code,
              0);
    disk = raw;
    if (container == Container::kVhd) {
      disk = dir_.path() / "disk.vhd";
      ASSERT_EQ(run_tool("qemu-img", {"convert", "-f", "raw", "-O", "vpc", "-o",
                                      "subformat=dynamic", raw.string(), disk.string()})
                    .exit_code,
                0);
    }
  } else {
    ASSERT_TRUE(testing_media::write_file(disk, volume));
  }
  const std::vector<uint8_t> before = testing_media::read_file(disk);

  for (const char* tail : {"A:\\*.* C:\\ /U", "A:\\*.* C:\\ /I", "A:\\*.* C:\\"}) {
    SCOPED_TRACE(tail);
    testkit::JobHarness harness;
    std::string command = tail;
    if (container == Container::kFloppy) {
      harness.mount_floppy('A', disk.string());
    } else {
      harness.mount_fixed_image('E', disk);
      command.replace(0, 1, "E");
    }
    const fs::path c = harness.mount_host('C');
    const testkit::JobRun run = harness.run(command);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_host_file(c / "A.TXT"), pattern(3000, 1)) << run.output;
  }
  EXPECT_EQ(testing_media::read_file(disk), before) << "the source disk is not changed";
}

INSTANTIATE_TEST_SUITE_P(Damage, NameDamageTest, testing::ValuesIn(kNameDamage),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// One kind of damage: chains that run into clusters the FAT calls free, or share clusters. A job
// then writes C:\DATA\ZNEW.BIN and a newer OLD.BIN onto the disk, and a tree job makes new
// directories there; the clusters of the other file's chain keep their bytes.
struct ChainDamage {
  const char* name;
  // Damages the disk; gives the clusters whose bytes must stay as they are.
  std::function<std::vector<uint32_t>(FatImageEditor&)> apply;
};

void PrintTo(const ChainDamage& d, std::ostream* os) { *os << d.name; }

const ChainDamage kChainDamage[] = {
    {"ChainRunsIntoAClusterMarkedFree",
     [](FatImageEditor& e) {
       // KEEP.BIN's fourth cluster is marked free, its third still points to it.
       std::vector<uint32_t> keep = e.chain(e.cluster_of({"KEEP.BIN"}));
       e.set_fat(keep[3], 0);
       return keep;
     }},
    {"ReplacedFileCrossLinkedWithAnother",
     [](FatImageEditor& e) {
       // OLD.BIN's second cluster leads into KEEP.BIN's chain: replacing OLD.BIN frees its own
       // first two clusters only.
       const std::vector<uint32_t> old = e.chain(e.cluster_of({"OLD.BIN"}));
       const std::vector<uint32_t> keep = e.chain(e.cluster_of({"KEEP.BIN"}));
       e.set_fat(old[1], keep[2]);
       return keep;
     }},
    {"FirstClusterMarkedFree",
     [](FatImageEditor& e) {
       // Nothing in the FAT points to KEEP.BIN's first cluster, and the FAT calls it free: only
       // its directory entry names it.
       std::vector<uint32_t> keep = e.chain(e.cluster_of({"KEEP.BIN"}));
       e.set_fat(keep[0], 0);
       return keep;
     }},
    {"ReplacedFileLoopsIntoItself",
     [](FatImageEditor& e) {
       const std::vector<uint32_t> old = e.chain(e.cluster_of({"OLD.BIN"}));
       e.set_fat(old.back(), old[1]);
       return e.chain(e.cluster_of({"KEEP.BIN"}));
     }},
};

class ChainDamageTest : public ImageDamageTest, public testing::WithParamInterface<ChainDamage> {};

TEST_P(ChainDamageTest, NewChainsNeverTakeAClusterAnotherChainUses) {
  ASSERT_EQ(run_tool("mformat", {"-C", "-f", "1440", "-i", disk_.string(), "::"}).exit_code, 0);
  put("OLD.BIN", "::OLD.BIN", pattern(5000, 1));
  put("KEEP.BIN", "::KEEP.BIN", pattern(6000, 2));
  std::vector<uint8_t> bytes = testing_media::read_file(disk_);
  FatImageEditor editor(bytes);
  const std::vector<uint32_t> kept = GetParam().apply(editor);
  std::vector<std::vector<uint8_t>> kept_bytes;
  for (uint32_t cluster : kept) kept_bytes.push_back(editor.cluster_bytes(cluster));
  ASSERT_TRUE(testing_media::write_file(disk_, bytes));

  testkit::JobHarness harness;
  harness.mount_floppy('A', disk_.string());
  const fs::path c = harness.mount_host('C');
  write_host_file(c / "DATA" / "ZNEW.BIN", pattern(200000, 3), 900000000);
  write_host_file(c / "DATA" / "OLD.BIN", pattern(9000, 4), 900000000);
  const testkit::JobRun run = harness.run("C:\\DATA\\*.* A:");
  EXPECT_EQ(run.status, 0);
  // New directories, one of them grown past its first cluster by its entries.
  for (int i = 0; i < 20; ++i) {
    write_host_file(c / "TREE" / "SUB" / ("S" + std::to_string(i) + ".TXT"), pattern(10, i));
  }
  const testkit::JobRun tree = harness.run("C:\\TREE\\*.* A:\\ /U");
  EXPECT_EQ(tree.status, 0) << tree.output;

  std::vector<uint8_t> after = testing_media::read_file(disk_);
  FatImageEditor check(after);
  for (size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(check.cluster_bytes(kept[i]), kept_bytes[i]) << "cluster " << kept[i];
  }
  const Files files = image_files(disk_);
  EXPECT_EQ(files.at("ZNEW.BIN"), pattern(200000, 3)) << run.output;
  EXPECT_EQ(files.at("OLD.BIN"), pattern(9000, 4)) << run.output;
  EXPECT_EQ(files.at("TREE/SUB/S19.TXT"), pattern(10, 19)) << tree.output;
}

INSTANTIATE_TEST_SUITE_P(Damage, ChainDamageTest, testing::ValuesIn(kChainDamage),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace faults
