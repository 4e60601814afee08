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
#include "media/floppy_slot.h"
#include "media/floppy_type.h"
#include "trasko/program.h"

namespace platform {

// One drive to mount: a host directory, a fixed image, or (on A: and B:) a disk series.
struct MountSpec {
  char letter = 'C';
  std::string target;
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
};

// The platform the program runs on: the drive table with its host-directory and image drives, the
// floppy drives and their disk series, the diskette BIOS over them, and the DOS front end, all over
// one console.
class HostPlatform {
 public:
  HostPlatform(const PlatformSpec& spec, console::Console& console);
  HostPlatform(const HostPlatform&) = delete;
  HostPlatform& operator=(const HostPlatform&) = delete;
  ~HostPlatform();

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
  console::Console& console_;
  std::array<std::unique_ptr<media::FloppySlot>, 2> floppies_;
  dos::DriveTable drives_;
  std::unique_ptr<bios::ImageDisketteBios> image_bios_;
  std::unique_ptr<dos::DosFrontEnd> front_end_;
  bios::DisketteBios* active_bios_ = nullptr;
};

}  // namespace platform
