#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "dos/drive.h"
#include "dos/host/copy_ahead.h"

namespace dos {

// How an open host file came to its end.
enum class FileEnd : uint8_t { kClosed, kAbandoned };

// An open file of a host-directory drive: a host descriptor behind a buffer that reads ahead and
// holds writes back, so that DOS-sized chunks cost no more than large host calls.
class HostFile : public DriveFile {
 public:
  // Writes out what is held back now. A failure is kept and reported by the next call that
  // flushes (write, seek, set_stamp, close), with the error the write would have had.
  virtual void flush_held_back() = 0;
};

inline constexpr size_t kHostFileBufferSize = 256 * 1024;

// What an open file did before it ended.
struct FileEndState {
  bool wrote = false;    // a byte was written
  bool stamped = false;  // a DOS date and time was given to it
  // A write, a flush of held-back bytes, the stamp or the close failed: the content may be cut.
  bool failed = false;
  // The file's host status read just before its descriptor was closed, when it was written or
  // stamped (and the status could be read): its entry is brought up to date from it.
  std::optional<struct stat> last;
};

// The content a created file was given ahead of the program (see copy_ahead.h): it stands for
// the bytes of the source it was taken from, moved by the first receive_from while that source
// is unchanged; any other first use gives the file back empty, as it was created.
struct PreparedContent {
  uint64_t bytes = 0;
  struct stat source {};     // the source's status when the content was taken
  struct timespec stamp {};  // the modification time the content was given
};

struct HostFileOptions {
  OpenMode mode = OpenMode::kRead;
  size_t buffer_size = kHostFileBufferSize;
  // The file's size when it was opened, if known: a small file gets a small buffer.
  uint64_t size_hint = UINT64_MAX;
  // Whether a close of a written or stamped file reads its status into FileEndState::last; off
  // where the owner reads it afresh after the close anyway.
  bool status_at_close = true;
  // Told once when the file ends (closed, abandoned or destroyed open), after the descriptor is
  // closed. An error it returns is the close's own where the close itself went well (the file
  // could not take its name).
  std::function<DosError(HostFile& file, FileEnd end, const FileEndState& state)> on_end;
  // A created file's content made ahead, if any.
  std::optional<PreparedContent> prepared;
  // A file opened for reading: the files after it in its directory, which a copy of it is
  // likely to be followed by. Asked by the file it is copied into.
  std::function<AheadSource()> following;
  // A created file: given, at the first copy into it, the way to what follows that copy's
  // source (its `following`).
  std::function<void(const std::function<AheadSource()>& following)> offer_ahead;
};

// Takes over descriptor fd, open for mode. A DOS stamp given with set_stamp becomes the file's
// modification time at close, after the last write.
std::unique_ptr<HostFile> make_host_file(int fd, HostFileOptions options);

}  // namespace dos
