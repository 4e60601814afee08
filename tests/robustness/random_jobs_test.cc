// Random command tails run as whole jobs in-process on temporary drives: a host directory C:
// holding the source tree, a floppy A: with a disk series, a host directory D:. Every run must end
// (the questions are answered, and a run that keeps asking past a generous number of keys fails),
// end with status 0, write nothing outside the mounted roots, and leave every drive that is not
// its destination as it was but for archive bits.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/interrupt.h"
#include "dos/drive.h"
#include "dos/find_data.h"
#include "dos/host/dos_attrib.h"
#include "dos/image/image_drive.h"
#include "media/disk_image.h"
#include "media/floppy_type.h"
#include "testing/job/job_harness.h"
#include "testing/media/drive_files.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "testing/test_names.h"
#include "tests/faults/host_tree.h"
#include "tests/faults/image_check.h"
#include "tests/robustness/random_tail.h"
#include "trasko/startup/command_line.h"

namespace robustness {
namespace {

namespace fs = std::filesystem;

// Far more keys than any job of these trees asks for; a run that reads them all does not end.
constexpr int kKeyReadCap = 2000;
constexpr int kTailsPerSeed = 50;
// The disks of A:: a formatted 720K disk with files, a blank disk, a formatted 1.44M disk.
const char* const kFloppyImages[] = {"a1.img", "a2.img", "a3.img"};

// A tail as C would write it, so a failing one can be run again by hand.
std::string quoted(const std::string& text) {
  std::ostringstream out;
  out << '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out << '\\' << c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      out << "\\x" << kHex[byte >> 4] << kHex[byte & 15] << "\"\"";
    } else {
      out << c;
    }
  }
  out << '"';
  return out.str();
}

// The names directly in a directory.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Every file of before is in after with the same bytes: what a job that reads and writes one drive
// must keep (the trees here hold no name twice on a drive, so no copy there replaces a file).
testing::AssertionResult kept_contents(const faults::HostTree& before,
                                       const faults::HostTree& after) {
  for (const auto& [name, entry] : before) {
    if (entry.is_directory) continue;
    const auto found = after.find(name);
    if (found == after.end()) return testing::AssertionFailure() << name << " is gone";
    if (found->second.content != entry.content) {
      return testing::AssertionFailure() << name << " changed its content";
    }
  }
  return testing::AssertionSuccess();
}

// Where the file system keeps no extended attributes the file stays a plain one, as the drive
// then shows it.
void set_dos_attrib(const fs::path& path, const char* text) {
  const int result =
      lsetxattr(path.c_str(), dos::kDosAttribXattr, text, std::char_traits<char>::length(text), 0);
  ASSERT_TRUE(result == 0 || errno == ENOTSUP) << path;
}

void put_on_image(const fs::path& image, media::FloppyType type,
                  const std::vector<dos::DrivePath>& directories,
                  const std::vector<dos::DrivePath>& files) {
  ASSERT_TRUE(testing_media::write_floppy(image, type));
  auto drive = dos::make_fixed_image_drive(std::make_unique<media::DiskImage>(image));
  for (const dos::DrivePath& dir : directories) ASSERT_TRUE(drive->make_directory(dir)) << image;
  uint8_t seed = 1;
  for (const dos::DrivePath& file : files) {
    ASSERT_TRUE(testing_media::put_file(*drive, file, testing_media::pattern_bytes(3000, seed++)))
        << image;
  }
}

// One job: the drives, their content, and what must hold after the run.
class RandomJob {
 public:
  explicit RandomJob(testkit::ScriptedConsole::Input input) : harness_(input) {}

  void make_drives() {
    const fs::path& root = harness_.root();
    c_ = root / "drive_C";
    d_ = harness_.mount_host('D');
    floppies_ = root / "floppy";
    sibling_ = root / "sibling";
    fs::create_directories(floppies_);

    faults::write_host_file(sibling_ / "SECRET.TXT", "outside every drive");
    faults::write_host_file(sibling_ / "DIR" / "KEEP.TXT", "outside too");

    faults::write_host_file(c_ / "ROOT.TXT", faults::pattern(100, 1), 700000000);
    faults::write_host_file(c_ / "DATA" / "A.TXT", faults::pattern(1000, 2), 800000000);
    faults::write_host_file(c_ / "DATA" / "B.BIN", faults::pattern(70000, 3), 900000000);
    faults::write_host_file(c_ / "DATA" / "EMPTY.TXT", "", 800000000);
    faults::write_host_file(c_ / "DATA" / "READONLY.TXT", faults::pattern(10, 4), 800000000);
    fs::permissions(c_ / "DATA" / "READONLY.TXT", fs::perms::owner_write, fs::perm_options::remove);
    faults::write_host_file(c_ / "DATA" / "HIDDEN.SYS", faults::pattern(20, 5), 800000000);
    set_dos_attrib(c_ / "DATA" / "HIDDEN.SYS", "0x26");
    faults::write_host_file(c_ / "DATA" / "SUB" / "DEEP" / "C.TXT", faults::pattern(500, 6));
    fs::create_directories(c_ / "DATA" / "SUB" / "EMPTY");
    // More than the first disk holds, so that a copy onto A: asks for the next one.
    faults::write_host_file(c_ / "BIG" / "HUGE.BIN", faults::pattern(600000, 11));
    faults::write_host_file(c_ / "BIG" / "LARGE.BIN", faults::pattern(400000, 12));
    faults::write_host_file(c_ / "LONGDIRECTORYNAME" / "a long file name.text",
                            faults::pattern(300, 7));
    fs::create_symlink(sibling_ / "SECRET.TXT", c_ / "DATA" / "LINK.TXT");

    faults::write_host_file(d_ / "OUT" / "ONE.TXT", faults::pattern(50, 8), 600000000);
    faults::write_host_file(d_ / "DATA" / "A.TXT", faults::pattern(999, 9), 900000000);
    faults::write_host_file(d_ / "DATA.TXT", faults::pattern(5, 10));

    put_on_image(floppies_ / kFloppyImages[0], media::FloppyType::k720K, {{"SUB"}},
                 {{"A.TXT"}, {"SUB", "B.TXT"}});
    put_on_image(floppies_ / kFloppyImages[2], media::FloppyType::k1440K, {}, {{"OLD.TXT"}});
    harness_.mount_floppy('A', std::string("floppy/") + kFloppyImages[0] + ",floppy/" +
                                   kFloppyImages[1] + ",floppy/" + kFloppyImages[2]);
    // Relative operands name D:, so the source tree on C: is written only when named.
    harness_.set_current('D', "\\");
  }

  // Answers the questions with these keys, then with Escape and N for ever; every read is
  // counted and the run is interrupted once the cap is reached.
  void answer_with(const std::string& keys) {
    harness_.console().on_idle([this, keys](testkit::ScriptedConsole& console) {
      const int read = key_reads_++;
      if (read >= kKeyReadCap) {
        console::request_interrupt(console::Interrupt::kInterrupt);
        return;
      }
      if (static_cast<size_t>(read) < keys.size()) {
        console.type(std::string(1, keys[static_cast<size_t>(read)]));
      } else {
        console.type(read == static_cast<int>(keys.size()) ? "\x1b" : "N");
      }
    });
  }

  void check(const std::string& tail) {
    const std::set<std::string> root_names = names_in(harness_.root());
    const faults::HostTree sibling = faults::snapshot(sibling_);
    const faults::HostTree c_tree = faults::snapshot(c_);
    const faults::HostTree d_tree = faults::snapshot(d_);
    std::vector<std::vector<uint8_t>> disks;
    for (const char* name : kFloppyImages)
      disks.push_back(testing_media::read_file(floppies_ / name));
    const trasko::CommandLine line = trasko::scan_command_line(tail);
    const char source = drive_named(trasko::trimmed_source_spec(line.source_spec));
    const char destination = drive_named(line.dest_spec);

    // A link to a directory outside C: is there only while the job runs: the tree snapshots read
    // what a link names, and this one must never be followed.
    const fs::path link = c_ / "OUTLINK";
    fs::create_directory_symlink(sibling_, link);

    testkit::JobRun run;
    try {
      run = harness_.run(tail);
    } catch (const std::exception& error) {
      ADD_FAILURE() << "the run threw " << error.what();
    }
    console::clear_interrupt();

    std::error_code error;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)) &&
                fs::read_symlink(link, error) == sibling_)
        << "the link out of C: changed";
    fs::remove(link, error);
    SCOPED_TRACE("output:\n" + harness_.console().output());

    EXPECT_LT(key_reads_, kKeyReadCap) << "the run kept asking for keys";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(names_in(harness_.root()), root_names) << "an entry appeared next to the drives";
    EXPECT_TRUE(faults::same_tree(sibling, faults::snapshot(sibling_)))
        << "a directory next to the drives changed";
    for (const std::string& name : names_in(floppies_)) {
      EXPECT_TRUE(name == kFloppyImages[0] || name == kFloppyImages[1] || name == kFloppyImages[2])
          << "a file appeared among the disk images: " << name;
    }
    const struct {
      char letter;
      const faults::HostTree& before;
      const fs::path& dir;
    } host_drives[] = {{'C', c_tree, c_}, {'D', d_tree, d_}};
    for (const auto& drive : host_drives) {
      const faults::HostTree after = faults::snapshot(drive.dir);
      if (destination != drive.letter) {
        EXPECT_TRUE(faults::same_tree(drive.before, after, faults::ArchiveBits::kMayBeCleared))
            << drive.letter << ": changed, yet it was no destination";
      } else if (source == drive.letter) {
        EXPECT_TRUE(kept_contents(drive.before, after))
            << drive.letter << ": lost a file to a copy within it";
      }
    }
    if (source != 'A' && destination != 'A') {
      for (size_t i = 0; i < std::size(kFloppyImages); ++i) {
        EXPECT_TRUE(testing_media::read_file(floppies_ / kFloppyImages[i]) == disks[i])
            << kFloppyImages[i] << " changed, yet A: was named by no operand";
      }
    }
    if (testing_media::missing_tools_message().empty()) {
      for (const char* name : kFloppyImages) {
        if (fs::exists(floppies_ / name)) {
          EXPECT_TRUE(faults::fsck_clean(floppies_ / name));
        }
      }
    }
  }

 private:
  // The drive an operand names: D:, the current drive, when it names none.
  static char drive_named(const std::string& operand) {
    if (operand.size() >= 2 && operand[1] == ':') return operand[0];
    return 'D';
  }

  testkit::JobHarness harness_;
  fs::path c_, d_, floppies_, sibling_;
  int key_reads_ = 0;
};

using Input = testkit::ScriptedConsole::Input;

// Runs one tail on fresh drives with the checks of every job.
void run_job(const std::string& tail, const std::string& keys, Input input) {
  SCOPED_TRACE("tail " + quoted(tail) + " keys " + quoted(keys) +
               (input == Input::kTerminal ? " (terminal)" : " (pipe)"));
  RandomJob job(input);
  job.make_drives();
  if (testing::Test::HasFatalFailure()) return;
  job.answer_with(keys);
  job.check(tail);
}

class RandomJobsTest : public testing::TestWithParam<uint32_t> {};

TEST_P(RandomJobsTest, EndCleanlyAndWriteOnlyTheirDestination) {
  TailMaker maker(GetParam());
  for (int i = 0; i < kTailsPerSeed; ++i) {
    const std::string tail = maker.tail();
    const std::string keys = maker.answers();
    // A terminal now and then: keys typed ahead, Escape between files, the timed waits.
    run_job(tail, keys, i % 3 == 0 ? Input::kTerminal : Input::kPipe);
    if (HasFailure()) return;  // the first failing tail is the one to look at
  }
}

// Jobs where a copier most easily loses data or runs away: a drive copied into itself, a tree
// into its own subdirectory, a floppy onto itself, formats and labels of every kind, paths that
// climb out of a root or run past DOS's length, and questions answered every way.
TEST(RiskyJobsTest, EndCleanlyAndWriteOnlyTheirDestination) {
  const struct {
    std::string tail;
    std::string keys;
  } kCases[] = {
      {"C:\\DATA\\*.* C:\\DATA /A/R", ""},
      {"C:\\DATA\\A.TXT C:\\DATA\\A.TXT /A/O/S", ""},
      {"C:\\*.* C:\\DATA\\COPY /U/A", ""},
      {"C:\\*.* C:\\ /I/A/R/Y", ""},
      {"C:\\*.* C:\\DATA /U/G/A/R", ""},
      {"D:\\*.* D:\\OUT\\DEEP /U/Y/A", ""},
      {"A:*.* A:\\NEW /U/A", "YYYY"},
      {"A:*.* A: /I/A/R", "Y\rY\r"},
      {"A:*.* C:\\FROMA /U", "YYYYYYYY"},
      {"C:\\BIG\\*.* A: /F720K", "\r\r\r\r"},
      {"C:\\BIG\\*.* A: /FF1.44M /VSERIES", "\r\rY\r"},
      {"C:\\*.* A: /U/I/F/VBACKUP", "\r\r\r"},
      {"C:\\DATA\\*.* A: /F360 /V", "\r"},
      {"C:\\DATA\\*.* A: /FF1.2M /VA*B", "\r"},
      {"C:\\DATA\\*.* A: /F99999999999999999999 /V...", ""},
      {"C:\\DATA\\*.* A: /F-0.5 /VLONGERTHANELEVEN", ""},
      {"C:\\DATA\\*.* D:\\OUT /P", "YNYNY\x1bN"},
      {"C:\\DATA\\*.* D:\\OUT /P", std::string("\0H\0PYY", 6)},
      {"C:\\*.* D:\\ /U/E", "\x1bY\x1bN"},
      {"C:\\*.* D:\\ /U", "\x1bY\x1bY\x1bY"},
      {"C:\\..\\..\\..\\*.* D:\\..\\..\\..\\ /U/A", ""},
      {"C:\\OUTLINK\\*.* D:\\LINKED /U", ""},
      {"C:\\DATA\\LINK.TXT D:\\ /A", ""},
      {"C:\\*.* D:\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\HHHHHHHH "
       "/U",
       ""},
      {"C:\\DATA\\*.* D:\\DATA.TXT\\ /U", ""},
      {"C:\\DATA\\*.* B: /F", "\r"},
      // Labels of bytes that fsck.fat takes for no label at all, or for a deleted entry.
      {"C:\\DATA\\*.* A: /V\x80\x99", ""},
      {"C:\\DATA\\*.* A: /V\xe5X", ""},
      {"C:\\DATA\\*.* A: /VDISK\x7f", ""},
      {"C:\\DATA\\*.* Z:\\ /U/V", ""},
  };
  for (const auto& c : kCases) {
    for (const Input input : {Input::kPipe, Input::kTerminal}) run_job(c.tail, c.keys, input);
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomJobsTest, testing::Values(1u, 2u, 3u, 4u, 5u, 6u),
                         testkit::named_with<unsigned>([](unsigned seed) {
                           return "seed" + std::to_string(seed);
                         }));

// The tails themselves: repeatable, and made of every kind of piece.
TEST(TailMakerTest, SameSeedSameTailsAndEveryKindOfPiece) {
  TailMaker first(7);
  TailMaker second(7);
  bool long_tail = false, no_operand = false, odd = false, climbs = false;
  for (int i = 0; i < 300; ++i) {
    const std::string tail = first.tail();
    ASSERT_EQ(tail, second.tail());
    ASSERT_EQ(first.answers(), second.answers());
    long_tail |= tail.size() > trasko::kMaxCommandTail;
    no_operand |= trasko::scan_command_line(tail).source_spec.empty();
    odd |= tail.find_first_of(std::string("\0\t\xff", 3)) != std::string::npos;
    climbs |= tail.find("..") != std::string::npos;
  }
  EXPECT_TRUE(long_tail);
  EXPECT_TRUE(no_operand);
  EXPECT_TRUE(odd);
  EXPECT_TRUE(climbs);
}

}  // namespace
}  // namespace robustness
