#include "app/host_help.h"

namespace app {

// The raw literal takes every character as it stands, so C:\DATA\*.* needs no doubled backslashes
// and a line break in the source is a line break in the result. Text begins straight after the
// opening R"( so that no blank line comes first; that line therefore stands 12 columns further
// right in the source than in the output. The closing )" on a line of its own gives the last line
// its line end. A ) followed directly by a double quote inside the text would end the literal
// early; such text needs a delimiter, as in R"x(...)x".
std::string host_help_text() {
  // Kept within 80 columns; the manual page says the same at length.
  return R"(Usage: trasko [HOST OPTIONS] [--] SOURCE DESTINATION [/SWITCHES]

Copies each file that matches SOURCE to DESTINATION when the file there is
missing or older, or when a switch says so, and reports every decision.
Quote the DOS command line, so that the shell leaves * ? and \ alone:
  trasko --drive A:='backup#.img' -- 'C:\DATA\*.*' A: /U /F /VBACKUP

Host options:
  --drive L:=PATH       mount drive L: a directory or a disk image; A: and B:
                        take images only: one, a list a.img,b.img or an open
                        series such as backup#.img (backup1.img, ...)
  --drive-type L:=TYPE  BIOS type of floppy drive A: or B:: 360K, 1.2M, 720K,
                        1.44M (the default) or none
  --partition L:=N      on a partitioned disk, partition N of it on L: (1-4
                        primary, 5 up logical, or GPT entry) holding FAT,
                        whatever its type; default: the first FAT partition
  --cd L:\PATH          the current drive and directory at start (C:\)
  --strict-dos          DOS as it was: 8.3 names only (no long name read,
                        written or carried), 1,500 files a directory, 1,000
                        directories, 78-character paths (cuts reported)
  --status              accepted; the exit status always says how the job went
  --text                UTF-8 and LF line ends to a pipe or file
  --progress            the progress line of long copies and formats on
                        standard error even when it is no terminal
  --no-progress         no progress line
  --help, --version     this help; the version
  C: is the working directory unless mounted; A: is always a floppy drive.
  Files keep their long names: a copy under its own name takes the source's,
  and an update finds the file of that long name whatever its alias.
  A disk is an image file, a VHD or a block device; each is locked for the run.
  A qcow2, VMDK, VDI or VHDX image is served by a qemu-nbd of the run's own.
  PATH may be nbd://HOST[:PORT]/EXPORT or nbd+unix:///EXPORT?socket=PATH:
  a disk an NBD server serves (on A: or B:, a floppy of the export's size).

Switches, each with a / of its own:
  /A        copy even if both files have the same date and time
  /B        archive method: only files with the archive bit, then clear it
  /C        don't carry the read-only attribute to the copy
  /E        test scan: report every decision, write nothing
  /F{size}  format a blank destination floppy: 360K, 720K, 1.2M or 1440K
            (1.44M reads as 1, an index, and means 360K); no size: the drive's
  /FF{size} format the destination floppy even if it is formatted
  /G        walk the subdirectories, put every file into DESTINATION
  /H        don't carry the hidden and system attributes to the copy
  /I        disk to disk: the root's files, then every subdirectory
  /L        leave every copy not read-only (overwrites read-only files)
  /N        don't add files that are not at the destination
  /O        copy even if the source is older
  /P        ask before each file
  /R        overwrite read-only destination files
  /S        copy even if the destination is larger
  /T        trace the values compared and the sizes read back
  /U        the subdirectories too (those that hold matching files)
  /V{name}  label each destination disk (no name: the source floppy's label,
            or DISK NO 1, DISK NO 2, ...)
  /W        don't read the copy's size back
  /X        don't copy hidden or system files
  /Y        make the subdirectories without matching files too
  /Z        a source that has vanished gives an empty copy (zero-byte files
            are copied either way; see the README)
  /AUTHOR   the about screen

Keys: Y, N, Enter and Escape answer the questions. From a pipe each byte is
the next answer (LF is Enter); once it has ended, Escape and then N.
Exit status: 0 every file handled (and the usage and about screens), 1 a file
failed or was left out, 3 the job stopped before its end, 2 refused before the
start or a destination with * or ?, 130 Ctrl-C, 143 SIGTERM; whenever it is
not 0, one line on standard error says why. See trasko(1).
)";
}

}  // namespace app
