#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bios/image_diskette_bios.h"
#include "console/console.h"
#include "dos/dos_front_end.h"
#include "dos/drive_table.h"
#include "dos/refusal.h"
#include "media/disk.h"
#include "media/floppy_slot.h"
#include "media/floppy_type.h"
#include "trasko/program.h"

namespace platform {

// One drive to mount: a host directory, a fixed image, or (on A: and B:) a disk series.
struct MountSpec {
  MountSpec() = default;
  MountSpec(char drive_letter, std::string path, std::optional<uint32_t> partition_number = {})
      : letter(drive_letter), target(std::move(path)), partition(partition_number) {}

  char letter = 'C';
  std::string target;
  // On a fixed drive over a partitioned disk: the partition (Linux numbering); the first FAT
  // partition when not given.
  std::optional<uint32_t> partition;
};

// What the platform is built from: the host options, already checked.
struct PlatformSpec {
  std::vector<MountSpec> mounts;
  // The BIOS types of A: and B:; B: exists only when it is mounted or given a type.
  std::array<std::optional<media::FloppyType>, 2> floppy_types;
  // The host directory that C: is when no mount names C: (the working directory).
  std::filesystem::path default_c;
  // The program's own path as DOS reports it, such as C:\TRASKO.EXE.
  std::string own_path = "C:\\TRASKO.EXE";
  // Long names kept beside the 8.3 names, or 8.3 names only (--strict-dos), on every drive.
  dos::NameMode names = dos::NameMode::kLongNames;
};

// The platform the program runs on: the drive table with its host-directory and image drives, the
// floppy drives and their disk series, the diskette BIOS over them, and the DOS front end, all over
// one console. Every image and device is opened and locked at start (see media/open_disk.h); a
// disk of a series inserted later that is in use leaves its drive not ready, with a line on
// standard error. Every disk is written out and made durable before a read that waits for a key
// and when the platform ends.
class HostPlatform {
 public:
  // The platform with every disk that the PlatformSpec names, or why the first of them that cannot
  // be used cannot, as one line without the program's name ("E: hd.img: in use by another program
  // (...)"). A run that gets a refusal must not start the program: it exits with status 2.
  static dos::Result<std::unique_ptr<HostPlatform>, dos::Refusal> open(const PlatformSpec& spec,
                                                                       console::Console& console);
  // The same platform for a harness over disks of its own, never refused: a disk that open would
  // refuse leaves its drive unmounted (a fixed drive) or not ready (a floppy drive).
  HostPlatform(const PlatformSpec& spec, console::Console& console);
  HostPlatform(const HostPlatform&) = delete;
  HostPlatform& operator=(const HostPlatform&) = delete;
  ~HostPlatform();

  // Writes out every drive and makes every disk durable on its medium.
  void sync_disks();
  // The first disk that a write-out or a sync of this run failed on ("E: hd.qcow2"); empty while
  // every one succeeded. What the job wrote may then not all be on that disk.
  const std::string& unwritten_disk() const { return unwritten_disk_; }

  // Makes a DOS directory such as "D:\WORK" the current drive and its current directory (the
  // host option --cd). False when that drive or directory does not exist; nothing changes then.
  bool enter_start_directory(std::string_view dos_directory);

  // The interfaces handed to the program.
  trasko::Platform program_platform();

  dos::DosFrontEnd& dos() { return *front_end_; }
  bios::ImageDisketteBios& image_bios() { return *image_bios_; }
  // The floppy drive A: or B:, or null when the machine has none there.
  media::FloppySlot* floppy(char letter);
  // Replaces the drive on a letter (a test wraps a drive to inject faults).
  void replace_drive(char letter, std::unique_ptr<dos::Drive> drive);
  // Puts another diskette BIOS in front of the program (a test's fault-injecting wrapper).
  void use_bios(bios::DisketteBios& bios) { active_bios_ = &bios; }

 private:
  // Mounts what it can; the first refusal goes to refused when it is not null.
  HostPlatform(const PlatformSpec& spec, console::Console& console,
               std::optional<dos::Refusal>* refused);
  // Mounts the floppy drive of index (0 for A:), if the machine has one there.
  std::optional<dos::Refusal> mount_floppy(int index, const PlatformSpec& spec,
                                           const std::optional<media::DiskSeries>& series);
  std::optional<dos::Refusal> mount_fixed_image(const MountSpec& mount, dos::NameMode names);

  console::Console& console_;
  std::string unwritten_disk_;
  std::array<std::unique_ptr<media::FloppySlot>, 2> floppies_;
  // The disks of the fixed drives, by host path: a disk on several letters (one partition each)
  // is opened and locked once.
  std::vector<std::pair<std::string, std::shared_ptr<media::Disk>>> fixed_disks_;
  std::vector<std::pair<char, media::DiskImage*>> fixed_images_;
  dos::DriveTable drives_;
  dos::NameMode names_ = dos::NameMode::kLongNames;
  std::unique_ptr<bios::ImageDisketteBios> image_bios_;
  std::unique_ptr<dos::DosFrontEnd> front_end_;
  bios::DisketteBios* active_bios_ = nullptr;
};

}  // namespace platform
