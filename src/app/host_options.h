#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/disk.h"
#include "media/floppy_type.h"

namespace app {

// What the text of a --drive names.
enum class MountKind {
  kHostDirectory,  // an existing directory: its root becomes the drive's root
  kImage,          // one disk: an image file, a VHD, a block device or an NBD export (on A:
                   // and B: an image file may not exist yet)
  kSeries,         // A: or B: only: a comma-separated list or a '#' series of image files
};

struct DriveMount {
  char letter = 0;   // 'A'..'Z'
  std::string text;  // PATH as given
  MountKind kind = MountKind::kHostDirectory;
  // --partition L:=N on a fixed image drive: partition N (Linux numbering).
  std::optional<uint32_t> partition;
  // A fixed image drive: the first sector of the volume it mounts (0 for a superfloppy), so one
  // partition is never on two letters.
  uint64_t volume_first = 0;
  // A fixed drive on an NBD export (an nbd:// address, or a qcow2, VMDK, VDI or VHDX image served
  // by qemu-nbd): the disk that the check opened, held for the run, so that the drive uses the
  // same connection and server instead of a second one.
  std::shared_ptr<media::Disk> held_disk;
};

// The host options of one run, checked: every mount usable, the command tail within its limit.
struct HostOptions {
  // Every drive to mount, in letter order. C: is the host's current working directory when no
  // --drive names it. A: is always a floppy drive and is empty when it is not listed here.
  std::vector<DriveMount> drives;
  // The BIOS types of the floppy drives A: and B: as given by --drive-type (1.44M when not given).
  std::optional<media::FloppyType> type_a;
  std::optional<media::FloppyType> type_b;
  // The --cd value, upper-cased: the current drive and directory at start ("C:\" when not given).
  std::string start_directory = "C:\\";
  bool help = false;
  bool version = false;
  // Output and status for scripts and terminals.
  bool status = false;           // --status: the exit status says how the job went
  bool text = false;             // --text: UTF-8 and LF line ends to a pipe or file
  std::optional<bool> progress;  // --progress, --no-progress; unset: when stderr is a terminal
  // --strict-dos: DOS as it was, 8.3 names only and the program's own caps.
  bool strict_dos = false;
  // The DOS command line: the remaining arguments joined with single blanks.
  std::string command_tail;
  // Whether one of those arguments holds a blank itself: a name with blanks, which DOS splits.
  bool blank_in_argument = false;

  // The BIOS type of floppy drive A: or B:.
  media::FloppyType floppy_type(char letter) const;
  // True for a letter that DOS sees as a drive: a mounted one, A: always, B: with a drive type.
  bool has_drive(char letter) const;
};

// The outcome of the parse: the options, or the refusal with its message and exit status.
struct HostOptionsResult {
  std::optional<HostOptions> options;  // set when the options are usable
  int exit_status = 0;                 // 2 when refused
  std::string message;                 // for standard error, without a line end
};

// The longest DOS command tail, in characters.
inline constexpr std::size_t kMaxCommandTail = 127;

// Parses `trasko [HOST OPTIONS] [--] [DOS COMMAND LINE]` (the arguments after the program name).
// Host options come first, each starting with "--" (a value after a blank or after "="); the first
// argument that does not start with "--" begins the DOS command line, and a lone "--" ends the
// host options. Refused with exit status 2: a --drive without "=", a bad letter, a letter mounted
// twice, one image file on two letters, a host directory on A: or B:, a PATH on another letter that
// does not exist, an unknown drive type or a type for a letter other than A: and B:, a --cd that
// names no drive or no DOS path, an unknown option, a tail of more than 127 characters. Disks are
// refused too (see disk_refusal below): a fixed drive without a usable FAT volume where it was
// asked, a --partition that does not exist or holds no FAT, a floppy drive given what no floppy
// drive may format, an image path whose directory does not exist, a disk in use by another
// program. Reads the host's file system only to tell what exists and what a disk holds; changes
// nothing. A fixed drive on an NBD disk keeps its connection (and the qemu-nbd serving an image)
// in held_disk for the run.
HostOptionsResult parse_host_options(const std::vector<std::string>& args);

}  // namespace app
