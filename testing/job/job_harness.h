#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "bios/diskette_bios.h"
#include "dos/dos_services.h"
#include "dos/drive.h"
#include "media/floppy_slot.h"
#include "media/floppy_type.h"
#include "platform/host_platform.h"
#include "testing/console/scripted_console.h"
#include "trasko/records.h"

namespace testkit {

// What one run of the program gave.
struct JobRun {
  int status = 0;
  std::string output;          // every byte the program wrote to standard output
  trasko::JobOutcome outcome;  // how the job went, as the host's exit status reads it
};

// Runs the whole program in-process on temporary drives, the way the executable assembles them
// from its host options, with a scripted console and a fake clock. The platform is built at the
// first use after the mounts, and kept across runs (as the disks are), until a mount changes it.
class JobHarness {
 public:
  explicit JobHarness(ScriptedConsole::Input input = ScriptedConsole::Input::kPipe);
  JobHarness(const JobHarness&) = delete;
  JobHarness& operator=(const JobHarness&) = delete;
  ~JobHarness();

  // A fresh temporary directory, removed with the harness.
  const std::filesystem::path& root() const { return root_; }

  // Makes root()/"drive_<L>" and mounts it as a host-directory drive; returns that directory.
  std::filesystem::path mount_host(char letter);
  void mount_host(char letter, const std::filesystem::path& dir);
  // DOS as it was (--strict-dos): 8.3 names only and the program's own caps.
  void set_strict_dos();
  // A floppy drive with a disk series as --drive takes it; relative image names are below root().
  void mount_floppy(char letter, const std::string& series,
                    media::FloppyType type = media::FloppyType::k1440K);
  void mount_fixed_image(char letter, const std::filesystem::path& image);
  // Replaces a drive, such as with a fault-injecting wrapper (after the other mounts).
  void mount(char letter, std::unique_ptr<dos::Drive> drive);
  // The current drive and directory at start, like --cd (default C:\).
  void set_current(char letter, const std::string& dos_dir);
  void set_own_path(const std::string& dos_path);
  // Puts another diskette BIOS in front of the program (a fault-injecting wrapper).
  void use_bios(bios::DisketteBios& bios);

  ScriptedConsole& console() { return console_; }
  dos::DosServices& dos();
  bios::DisketteBios& image_bios();
  media::FloppySlot* floppy(char letter);

  // Runs the program with this DOS command tail.
  JobRun run(std::string_view command_tail);

 private:
  platform::HostPlatform& platform();
  void changed() { platform_.reset(); }

  std::filesystem::path root_;
  ScriptedConsole console_;
  platform::PlatformSpec spec_;
  std::string start_directory_ = "C:\\";
  bios::DisketteBios* bios_override_ = nullptr;
  std::unique_ptr<platform::HostPlatform> platform_;
};

}  // namespace testkit
