#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/result.h"

namespace dos {

// A path inside one drive, from its root: upper-case 8.3 components such as {"DATA", "A.TXT"}.
// The root is the empty path. The front end has already resolved the drive letter, the current
// directory, "." and "..", cut long components as DOS cuts them and checked the path length limit,
// so a drive never sees letters, separators or relative paths.
using DrivePath = std::vector<std::string>;

// One directory entry as DOS shows it, with the long name the platform keeps beside it.
struct DirEntry {
  std::string name;  // "NAME.EXT", or "NAME" when there is no extension
  uint8_t attribute = 0;
  uint16_t time = 0;  // DOS time word
  uint16_t date = 0;  // DOS date word
  uint32_t size = 0;
  // The name the entry is known by, in UTF-8: the host name on a host directory; on a FAT image
  // its VFAT long name (checksum matching), else the 8.3 name in the case its lower-case flags
  // give. Empty on a drive that keeps 8.3 names only. DOS never sees it.
  std::string long_name;
};

// Whether a drive keeps long names beside the 8.3 names (the default) or is DOS as it was: 8.3
// names only, none written, read or carried.
enum class NameMode : uint8_t { kLongNames, kStrictDos };

// The long names a drive could not give the entries it made (a name FAT cannot hold, or no room
// for the long-name entries beside the 8.3 entry): how many, and the first of them.
struct LostNames {
  uint32_t count = 0;
  std::string first;
};

// A directory's entries in find order: sorted by DOS name on a host directory, directory order on
// a FAT image. Never holds "." or ".." nor the volume label. Shared so that a drive can keep a
// listing while nothing changes the directory.
using Listing = std::shared_ptr<const std::vector<DirEntry>>;

// Free space in DOS's 16-bit fields (function 36h).
struct DiskSpace {
  uint16_t bytes_per_sector = 0;
  uint16_t sectors_per_cluster = 0;
  uint16_t free_clusters = 0;
  uint16_t total_clusters = 0;
};

enum class OpenMode : uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };
enum class SeekOrigin : uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

// An open file of a drive. Writes may be held back by the drive; a held-back write that later
// fails is reported by the call that flushes it (the next write, seek, set_stamp or close) with the
// error the write itself would have had (kDiskFull when space ran out).
class DriveFile {
 public:
  DriveFile() = default;
  DriveFile(const DriveFile&) = delete;
  DriveFile& operator=(const DriveFile&) = delete;
  virtual ~DriveFile() = default;

  // Reads up to out.size() bytes at the current position; fewer at the end of the file, 0 past it.
  virtual Result<uint32_t> read(std::span<uint8_t> out) = 0;
  // Writes at the current position. A count below data.size() is a short write: no space left.
  virtual Result<uint32_t> write(std::span<const uint8_t> data) = 0;
  // Moves the position and returns it; the end origin with offset 0 gives the size.
  virtual Result<uint32_t> seek(int32_t offset, SeekOrigin origin) = 0;
  // Gives the file this DOS date and time, kept when it is closed.
  virtual Status set_stamp(uint16_t time, uint16_t date) = 0;
  // Writes out what is held back and closes; the file object is done with afterwards.
  virtual Status close() = 0;
  // Tells the file that the caller means to write bytes more from its position, as one copy: a
  // drive may choose where they go by it, and takes a close before they are all written for the
  // end of a copy cut short. A caller that cannot tell need not call it.
  virtual void plan_write(uint32_t bytes) { (void)bytes; }
  // Closes without caring for the content and, when this run created or truncated the file,
  // deletes it: a copy cut short by an interruption is never left behind.
  virtual void abandon() = 0;
  // Moves up to count bytes from source's position to this file's position by a way of the
  // drive's own that does not pass them through the caller (two host files: inside the host's
  // kernel), and advances both positions by what it moved. Returns the bytes moved: 0 where the
  // drive has no such way for this pair of files, fewer than count where something stopped it
  // (the end of the source, no room, a failing disk). It reports no error: the caller's own reads
  // and writes from where it stopped meet the same end or fault and report it.
  virtual uint32_t receive_from(DriveFile& source, uint32_t count) {
    (void)source;
    (void)count;
    return 0;
  }
};

// One DOS drive: a host directory or a FAT image. Every operation returns a typed result carrying
// the DOS error; a missing, unformatted, unreadable or (for a write) write-protected disk and a
// host EIO are DosError::kCriticalError. Drives never see the program-wide error number.
class Drive {
 public:
  Drive() = default;
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;
  virtual ~Drive() = default;

  // True for a floppy drive (A:, B:), whose disk can be changed.
  virtual bool is_removable() const = 0;

  // The entries of directory dir. kPathNotFound when dir is no directory.
  virtual Result<Listing> list(const DrivePath& dir) = 0;
  // The entry named by path (a file or a directory), without reading the whole directory where the
  // drive can help it. kFileNotFound when the last component is missing, kPathNotFound when a
  // directory on the way is.
  virtual Result<DirEntry> stat(const DrivePath& path) = 0;

  // The entry of directory dir known by long_name, compared as the drive compares names: exactly on
  // a host directory, ignoring case on FAT. kFileNotFound when there is none (and always on a drive
  // in NameMode::kStrictDos), kPathNotFound when dir is no directory.
  virtual Result<DirEntry> find_long_name(const DrivePath& dir, std::string_view long_name) = 0;
  // Whether an entry can be known here by long_name (never in NameMode::kStrictDos). An entry made
  // for a long name the drive cannot keep goes by its DOS name alone, and is found by it.
  virtual bool keeps_long_name(std::string_view long_name) const = 0;

  // Succeeds when path names an existing directory (the root included): the test of a change of
  // directory. kPathNotFound otherwise.
  virtual Status check_directory(const DrivePath& path) = 0;
  // Makes one directory; its parent must exist. kAccessDenied when the name exists already.
  Status make_directory(const DrivePath& path) { return make_directory_named(path, {}); }
  // The same, the new directory taking long_name (UTF-8) as the name it is known by; an empty
  // long_name gives it the DOS name as DOS gives it. The path's last component is the DOS name
  // asked for; where another entry holds it already, the drive gives the new entry an alias of its
  // own choosing. Ignored on a drive in NameMode::kStrictDos.
  virtual Status make_directory_named(const DrivePath& path, std::string_view long_name) = 0;
  virtual Result<DiskSpace> free_space() = 0;

  // Opens an existing file. kFileNotFound, kPathNotFound, kAccessDenied (a directory, a read-only
  // file opened for writing, a file of 4 GiB or more).
  virtual Result<std::unique_ptr<DriveFile>> open(const DrivePath& path, OpenMode mode) = 0;
  // Creates a file with this attribute, or cuts an existing one to 0 bytes (then kAccessDenied if
  // it is read-only or a directory), and opens it for reading and writing.
  Result<std::unique_ptr<DriveFile>> create(const DrivePath& path, uint8_t attribute) {
    return create_named(path, attribute, {});
  }
  // The same, a new file taking long_name (UTF-8) as the name it is known by: an existing entry of
  // that long name in the directory is the one cut to 0 bytes; otherwise a new entry is made under
  // the path's last component, or under an alias of the drive's choosing where an entry of another
  // long name holds that DOS name. An empty long_name is create() as DOS knows it. Ignored on a
  // drive in NameMode::kStrictDos.
  virtual Result<std::unique_ptr<DriveFile>> create_named(const DrivePath& path, uint8_t attribute,
                                                          std::string_view long_name) = 0;
  // Deletes one file (not a directory). kAccessDenied for a read-only file.
  virtual Status remove(const DrivePath& path) = 0;
  // Sets the attributes of a file (read-only, hidden, system, archive) or a directory.
  virtual Status set_attributes(const DrivePath& path, uint8_t attribute) = 0;

  // The volume label: 11 bytes, blank-padded. kFileNotFound when the disk has none.
  virtual Result<std::string> find_label() = 0;
  // Creates a label on a disk that has none, or renames the existing one. A label that is blanks
  // only or holds a character not allowed in a volume label is refused (kAccessDenied) and nothing
  // is written; so is any label on a drive that cannot hold one.
  virtual Status create_label(const std::string& label11) = 0;
  virtual Status rename_label(const std::string& old_label11, const std::string& new_label11) = 0;

  // A text that is equal for two paths exactly when they name the same stored file (for a host
  // drive the device and inode, for an image the image and the entry); empty when path names
  // nothing.
  virtual std::string file_identity(const DrivePath& path) = 0;

  // A number that moves whenever a listing of this drive may have changed through the drive, so
  // that a search can go on over the listing its first step was given (what changes outside the
  // program meanwhile shows at the next find first). nullopt: every step of a search lists again.
  virtual std::optional<uint64_t> listing_generation() const { return std::nullopt; }

  // The long names this drive could not keep so far in this run.
  virtual LostNames lost_names() const { return {}; }
  // The directories this drive could not read so far in this run though they are there (no
  // permission to read them): how many, and the first, as a path from the drive's root with "\"
  // between its components, in UTF-8. What they hold was seen by no search.
  virtual LostNames unread_directories() const { return {}; }

  // The calls between begin_operation() and end_operation() make one DOS operation: within it a
  // drive may check what it keeps against the host once and trust that for the operation's other
  // calls, since DOS gives no order among changes made outside while one operation runs. Outside
  // an operation every call checks afresh.
  virtual void begin_operation() {}
  virtual void end_operation() {}

  // Inserts the next disk of a floppy drive's series; does nothing on a fixed drive.
  virtual void change_disk() {}
  // Writes out everything held back (used before exit and after an interruption).
  virtual void flush() {}
};

}  // namespace dos
