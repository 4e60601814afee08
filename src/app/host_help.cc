#include "app/host_help.h"

namespace app {

std::string host_help_text() {
  return R"(Usage: trasko [HOST OPTIONS] [--] SOURCE DESTINATION [/SWITCHES]

Copies the files that match SOURCE to DESTINATION when they are newer, missing or selected by a
switch, and reports every decision. Quote DOS specifications so that the shell leaves * ? and \
alone:   trasko --drive A:=backup#.img -- 'C:\DATA\*.*' A: /U /F /VBACKUP

Host options:
  --drive L:=PATH       mount drive L: a directory, or a disk image (A: and B: take images:
                        one, a list a.img,b.img, or a numbered series such as disk#.img)
  --drive-type L:=TYPE  BIOS type of floppy drive A: or B:: 360K 1.2M 720K 1.44M none
  --cd L:\PATH          the current drive and directory at start (default C:\)
  --help, --version     this text; the version
  Without --drive C:=..., C: is the working directory. A: is always a floppy drive.

Switches:
  /A copy even if the same      /O copy even if the original is older
  /N don't add missing files    /S copy even if the destination is larger
  /P confirm each file          /B archive method (copy files with the archive bit, clear it)
  /R overwrite read-only files  /L leave copies not read-only
  /H don't carry hidden/system  /C don't carry read-only
  /X don't copy hidden/system   /Z a missing source gives an empty copy
  /U subdirectories too         /I disk to disk: root files, then subdirectories
  /G subdirectories into one    /Y empty subdirectories too
  /E test scan, copies nothing  /T trace the values compared
  /W don't check the copy       /F{size} /FF{size} format the floppy (720K, 1.44M, ...)
  /V{name} volume label         /AUTHOR about screen

Keys: Y, N, Escape and Enter answer the questions; from a pipe each byte is the next answer.
Exit status: 0 when the program ran, 2 for unusable host options, 130 after Ctrl-C, 143 after
SIGTERM. See trasko(1).
)";
}

}  // namespace app
