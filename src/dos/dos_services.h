#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/drive.h"
#include "dos/find_data.h"

namespace dos {

// Thrown by DosServices::exit_program (function 4Ch) and after Ctrl-C or SIGTERM; the program's
// entry point catches it and returns the status, so the process exits there and tests get control
// back. Nothing else catches it.
struct ProgramExit {
  int status = 0;
};

using FileHandle = int16_t;
inline constexpr FileHandle kNoHandle = -1;

// The chunk of a transfer that goes through the caller's buffer: each one read and written by a
// DOS call of its own.
inline constexpr uint32_t kTransferChunk = 4096;

// Free space as function 36h gives it; all 0 for an invalid drive.
using DiskFree = DiskSpace;

// The DOS services the program uses, one operation per INT 21h service it relies on. Paths are DOS
// paths: an optional drive letter and colon, backslashes, 8.3 names, at most 255 characters (78
// with --strict-dos), upper case (a lower-case letter is taken as its upper case). Drive numbers
// are 0 for the current drive, 1 for A:, 2 for B:, and so on.
//
// The error number: every operation that fails records its number (DosError values; other DOS
// codes pass unchanged) and returns; nothing clears it but open (function 3Dh clears it first) and
// set_error_number. Critical errors (see install_critical_error_handler) follow the DOS rules.
class DosServices {
 public:
  DosServices() = default;
  DosServices(const DosServices&) = delete;
  DosServices& operator=(const DosServices&) = delete;
  virtual ~DosServices() = default;

  // --- the program-wide error number
  virtual int16_t error_number() const = 0;
  virtual void set_error_number(int16_t number) = 0;
  void clear_error() { set_error_number(0); }

  // --- INT 24h. While the program's handler is installed, a critical error makes file operations
  // fail with 71 (a write cut short still gives 61), and makes the count, subdirectory,
  // current-directory, free-space, make-directory and label operations give their empty result with
  // the error number unchanged. Without it an operation fails as "Fail" would, with 71, no prompt.
  virtual void install_critical_error_handler() = 0;
  virtual void restore_critical_error_handler() = 0;
  virtual bool critical_error_handler_installed() const = 0;

  // --- 4Eh / 4Fh into the given find area (the transfer area of function 1Ah). pattern is a DOS
  // path whose last component may hold '*' and '?'. attributes: 27h files, 37h files and
  // directories, 13h directories (with read-only and hidden). False when nothing (more) matches:
  // error 53 (no match) or 76 (path not found), or 18 (no more files) after a find next.
  virtual bool find_first(std::string_view pattern, uint8_t attributes, FindData& area) = 0;
  virtual bool find_next(FindData& area) = 0;

  // --- 19h / 0Eh: the current drive as a letter 'A'..'Z'; selecting an invalid drive changes
  // nothing.
  virtual char current_drive() = 0;
  virtual void select_drive(char letter) = 0;
  // --- 47h: the current directory of a drive as "\" and the path ("\" for the root), upper case;
  // "" for an invalid drive or after a critical error.
  virtual std::string current_directory(uint8_t drive) = 0;
  // --- 3Bh / 39h: failure changes nothing and is silent (the error number aside).
  virtual bool change_directory(std::string_view path) = 0;
  virtual bool make_directory(std::string_view path) = 0;
  // --- 36h.
  virtual DiskFree free_space(uint8_t drive) = 0;
  // --- IOCTL 4408h for the drive named by a letter: -1 removable, 0 fixed; for a drive that does
  // not exist the DOS code less one (14).
  virtual int16_t removable(char letter) = 0;

  // --- volume label through an extended FCB with attribute 08h (11h find, 16h create and 10h
  // close, 17h rename). find gives the 11-byte label, or nothing when the disk has none or cannot
  // be read. create and rename take 11-byte labels; false when DOS refuses.
  virtual std::optional<std::string> find_volume_label(uint8_t drive) = 0;
  virtual bool create_volume_label(uint8_t drive, std::string_view label11) = 0;
  virtual bool rename_volume_label(uint8_t drive, std::string_view old_label11,
                                   std::string_view new_label11) = 0;

  // --- files. open (3Dh) clears the error number first; create (3Ch) makes or truncates a file
  // and opens it for reading and writing. kNoHandle on failure.
  virtual FileHandle open(std::string_view path, OpenMode mode) = 0;
  virtual FileHandle create(std::string_view path, uint8_t attribute) = 0;
  // 3Fh: bytes read; fewer than asked records 62. 40h: bytes written; fewer records 61.
  virtual uint32_t read(FileHandle handle, std::span<uint8_t> out) = 0;
  virtual uint32_t write(FileHandle handle, std::span<const uint8_t> data) = 0;
  // 42h: the new position.
  virtual uint32_t seek(FileHandle handle, int32_t offset, SeekOrigin origin) = 0;
  // 4202h then back: the length, the position kept.
  virtual uint32_t file_size(FileHandle handle) = 0;
  // 3Eh: closing a handle that is not open does nothing and fails quietly.
  virtual bool close(FileHandle handle) = 0;
  // 5701h: the date and time the file keeps when it is closed.
  virtual bool set_file_stamp(FileHandle handle, uint16_t time, uint16_t date) = 0;
  // The rest of a copy in one call: moves count bytes from the source's position to the
  // destination's, with the results of a loop that reads and then writes chunks of
  // kTransferChunk bytes (the last one shorter) through buffer, which is made anew at a chunk's
  // length only when it has another length (a count of 0 makes one turn that moves nothing).
  // Returns the bytes written. It stops where that loop stops, with the error number it leaves:
  // at a read that gives fewer bytes than asked (62, or the read's error) or at a write that fails
  // or falls short (61, or the write's error). Where the drives can move the bytes between the two
  // files directly (two host files), they go that way in large steps, with the same results; an
  // interruption is seen between steps as between the calls of the loop.
  virtual uint32_t transfer(FileHandle source, FileHandle dest, uint32_t count,
                            std::vector<uint8_t>& buffer) = 0;

  // --- 41h over every file matching the pattern (found with 27h); no match: 53.
  virtual bool delete_files(std::string_view pattern) = 0;
  // --- 4301h.
  virtual bool set_attributes(std::string_view path, uint8_t attributes) = 0;

  // --- true when the two DOS paths name the same stored file (same drive and path, or the same
  // host file seen through two drives). False when either names nothing.
  virtual bool same_file(std::string_view first, std::string_view second) = 0;

  // --- the program's own path (30h, 62h, the environment): a DOS path ending in the name the
  // program was started by, such as C:\TRASKO.EXE.
  virtual std::string own_path() = 0;

  // --- 40h on handle 1: bytes to standard output, code page 437, as they are.
  virtual void write_output(std::string_view bytes) = 0;
  // --- 06h with DL = FFh: a waiting key without echo and without waiting; an extended key comes
  // as 0 and then its scan code on the next call.
  virtual std::optional<uint8_t> poll_key() = 0;
  // --- 06h polled until a key comes. When keys come from a pipe each call takes the next answer;
  // at the end of the input the first call gives Escape and every later one 'N'.
  virtual uint8_t wait_key() = 0;
  // --- 4Ch: flushes, closes and ends the program with this exit code by throwing ProgramExit.
  [[noreturn]] void exit_program(uint8_t code) {
    prepare_exit();
    throw ProgramExit{code};
  }
  // What 4Ch does before the end: flush standard output, close every open file, write the disks
  // out.
  virtual void prepare_exit() = 0;

  // --- the platform's disk change: inserts the next disk of a floppy drive's series (nothing on
  // real DOS, where the user swaps the disk by hand).
  virtual void change_disk(char letter) = 0;

  // --- the platform's pairing of names (nothing on real DOS, which knows 8.3 names alone): the
  // program says that the last `components` components of the DOS path `destination` were built
  // from the names of the source entry `source` and of the directories above it, one for one from
  // the end (a file copied under its own name: 1; a directory that the tree code rebuilds below the
  // destination: as many as the source directory's path has). Each of those destination
  // components is then known by the long name of its source entry: until the next call, every
  // operation on a path that begins with those components (finds, open, create, attributes,
  // deletes, makes and changes of directory, same_file) acts on the entry of its directory that
  // has that long name, whatever DOS name either side shows, and one that is absent is made with
  // it. A call replaces the previous one; the directories before the paired components keep what
  // the previous call gave them where the two paths agree, so a file's call keeps its directories'.
  // components = 0 (a name the user typed) pairs nothing of its own. Without long names (a strict
  // DOS platform, or a source entry that has none) nothing changes: 8.3 names alone decide.
  virtual void carry_names(std::string_view source, std::string_view destination,
                           std::size_t components) = 0;
};

}  // namespace dos
