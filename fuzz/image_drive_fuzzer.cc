// Mounts an arbitrary image, walks every directory (by its listing and by DOS find steps), reads
// every file and makes a few changes: any input must give DOS errors, never a crash, a hang or an
// access outside the image.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "dos/dos_front_end.h"
#include "dos/drive.h"
#include "dos/drive_table.h"
#include "dos/find_data.h"
#include "dos/image/image_drive.h"
#include "media/disk_image.h"

namespace {

// A damaged image can hold a directory that contains itself. The root is depth 0, so walk goes
// through nine levels at most.
constexpr size_t kMaxDepth = 8;
// Bounds the work of one level, since a damaged directory can list far more entries than it holds.
constexpr size_t kMaxEntriesPerDirectory = 64;

void read_all(dos::Drive& drive, const dos::DrivePath& path) {
  auto file = drive.open(path, dos::OpenMode::kRead);
  if (!file) return;
  std::array<uint8_t, 4096> chunk;
  // Reads at most 64 * 4096 = 262144 bytes, so a file whose clusters run in a circle still comes
  // to an end.
  for (int i = 0; i < 64; ++i) {
    auto got = (*file)->read(chunk);
    if (!got || *got == 0) break;
  }
  (void)(*file)->seek(-1, dos::SeekOrigin::kEnd);
  (void)(*file)->close();
}

void walk(dos::Drive& drive, const dos::DrivePath& dir, size_t depth) {
  auto listing = drive.list(dir);
  if (!listing) return;
  size_t seen = 0;
  for (const dos::DirEntry& entry : **listing) {
    if (++seen > kMaxEntriesPerDirectory) break;
    dos::DrivePath path = dir;
    path.push_back(entry.name);
    (void)drive.stat(path);
    (void)drive.file_identity(path);
    if (entry.attribute & dos::kAttrDirectory) {
      if (depth < kMaxDepth) walk(drive, path, depth + 1);
    } else {
      read_all(drive, path);
    }
  }
}

// Results are ignored because a damaged or full image may refuse any of these calls; what counts
// is that a refusal leaves the drive usable for the next one.
void change(dos::Drive& drive) {
  const std::vector<uint8_t> data(3000, 0x5A);
  if (auto file = drive.create({"FUZZ.TXT"}, dos::kAttrArchive)) {
    (void)(*file)->write(data);
    (void)(*file)->set_stamp(0x6000, 0x5A21);
    (void)(*file)->close();
  }
  (void)drive.make_directory({"FUZZDIR"});
  // Abandons the file after writing instead of closing it, so that the path for a broken-off copy
  // runs too.
  if (auto file = drive.create({"FUZZDIR", "IN.BIN"}, 0)) {
    (void)(*file)->write(data);
    (*file)->abandon();
  }
  if (drive.find_label()) {
    (void)drive.rename_label("???????????", "FUZZ LABEL ");
  } else {
    (void)drive.create_label("FUZZ LABEL ");
  }
  (void)drive.set_attributes({"FUZZ.TXT"}, dos::kAttrHidden);
  (void)drive.free_space();
  (void)drive.remove({"FUZZ.TXT"});
}

// A console that shows nothing and has no keys: the front end's searches print nothing anyway.
class QuietConsole final : public console::Console {
 public:
  void write(std::string_view) override {}
  void flush() override {}
  bool key_waiting() override { return false; }
  uint8_t read_key() override { return 0x0D; }
  void wait_for_key(uint32_t) override {}
  void bell() override {}
  void save_cursor() override {}
  void restore_cursor() override {}
  void hide_cursor() override {}
  void show_cursor() override {}
  uint32_t ticks() override { return 0; }
};

// The same tree by find first and find next, as the program walks it: every search must end,
// whatever names and duplicates the directories hold. A search returns each entry at most once,
// so it takes at most as many steps as the listing has entries.
void find_walk(dos::DosFrontEnd& dos, dos::Drive& drive, const std::string& dir,
               const dos::DrivePath& path, size_t depth) {
  auto listing = drive.list(path);
  const size_t bound = listing ? (*listing)->size() : 0;
  dos::FindData area;
  size_t steps = 0;
  std::vector<std::string> subdirectories;
  for (bool found = dos.find_first("C:" + dir + "\\*.*", 0x37, area); found;
       found = dos.find_next(area)) {
    if (++steps > bound) __builtin_trap();  // a search that does not end
    const std::string name = area.name_string();
    if ((area.attribute & dos::kAttrDirectory) != 0 && !name.empty() && name.front() != '.') {
      subdirectories.push_back(name);
    }
  }
  if (depth >= kMaxDepth) return;
  for (const std::string& name : subdirectories) {
    if (subdirectories.size() > kMaxEntriesPerDirectory) break;
    dos::DrivePath child = path;
    child.push_back(name);
    find_walk(dos, drive, dir + "\\" + name, child, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path image =
      std::filesystem::temp_directory_path() / ("image_drive_fuzzer." + std::to_string(::getpid()));
  {
    std::ofstream out(image, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  {
    dos::DriveTable drives;
    drives.mount('C', dos::make_fixed_image_drive(std::make_unique<media::DiskImage>(image)));
    dos::Drive& drive = *drives.drive('C');
    QuietConsole console;
    dos::DosFrontEnd dos(drives, console, "C:\\TRASKO.EXE");
    walk(drive, {}, 0);
    find_walk(dos, drive, "", {}, 0);
    change(drive);
    walk(drive, {}, 0);
  }
  std::error_code ignored;
  std::filesystem::remove(image, ignored);
  return 0;
}
