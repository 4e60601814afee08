#include "dos/host/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "dos/dos_time.h"
#include "dos/host/host_errors.h"
#include "dos/host/host_transfer.h"

namespace dos {
namespace {

constexpr uint64_t kMaxDosPosition = 0xFFFFFFFFu;
// The first size of a file's buffer.
constexpr size_t kFirstRoom = 16 * 1024;

class BufferedFile final : public HostFile {
 public:
  BufferedFile(int fd, HostFileOptions options)
      : fd_(fd),
        mode_(options.mode),
        capacity_(std::max<size_t>(options.buffer_size, 1)),
        size_hint_(options.size_hint),
        status_at_close_(options.status_at_close),
        on_end_(std::move(options.on_end)),
        prepared_(std::move(options.prepared)),
        following_(std::move(options.following)),
        offer_ahead_(std::move(options.offer_ahead)) {}

  ~BufferedFile() override {
    if (!done_) {
      flush_held_back();
      finish(FileEnd::kClosed);
    }
  }

  Result<uint32_t> read(std::span<uint8_t> out) override {
    if (done_) return DosError::kInvalidHandle;
    discard_prepared();
    if (mode_ == OpenMode::kWrite) return DosError::kAccessDenied;
    if (Status s = flush(); !s) return s.error();
    size_t total = 0;
    while (total < out.size()) {
      if (held_ == Held::kRead && pos_ >= start_ && pos_ < start_ + length_) {
        const size_t offset = static_cast<size_t>(pos_ - start_);
        const size_t n = std::min(length_ - offset, out.size() - total);
        std::memcpy(out.data() + total, buffer_.get() + offset, n);
        total += n;
        pos_ += n;
        continue;
      }
      const size_t wanted = out.size() - total;
      const bool direct = wanted >= capacity_;
      // A read ahead takes the whole buffer, or what the file held when it was opened.
      const uint64_t left = size_hint_ > pos_ ? size_hint_ - pos_ : 0;
      const size_t ahead = direct ? wanted
                                  : static_cast<size_t>(std::min<uint64_t>(
                                        capacity_, std::max<uint64_t>(wanted, left)));
      if (!direct) drop();
      uint8_t* into = direct ? out.data() + total : buffer(ahead);
      const ssize_t n = read_at(into, ahead, pos_);
      if (n < 0) {
        if (total > 0) break;  // what was read is delivered; the next read reports the fault
        return dos_error_from_errno(errno, HostAccess::kRead);
      }
      if (n == 0) break;
      if (direct) {
        total += static_cast<size_t>(n);
        pos_ += static_cast<uint64_t>(n);
      } else {
        held_ = Held::kRead;
        start_ = pos_;
        length_ = static_cast<size_t>(n);
      }
    }
    return static_cast<uint32_t>(total);
  }

  Result<uint32_t> write(std::span<const uint8_t> data) override {
    if (done_) return DosError::kInvalidHandle;
    discard_prepared();
    stamped_ahead_.reset();
    if (mode_ == OpenMode::kRead) return DosError::kAccessDenied;
    if (deferred_ != DosError::kNone) return take_deferred();
    if (held_ == Held::kRead) drop();
    if (held_ == Held::kWrite && start_ + length_ != pos_) {
      if (Status s = flush(); !s) return s.error();
    }
    // A DOS file ends at 4 GiB - 1: what lies past it is a short write.
    const size_t room = static_cast<size_t>(kMaxDosPosition - std::min(pos_, kMaxDosPosition));
    const std::span<const uint8_t> fits = data.first(std::min(data.size(), room));
    if (!fits.empty()) wrote_ = true;
    if (fits.size() < data.size()) failed_ = true;
    size_t accepted = 0;
    while (accepted < fits.size()) {
      if (held_ != Held::kWrite) {
        held_ = Held::kWrite;
        start_ = pos_;
        length_ = 0;
      }
      // Bytes of earlier calls in the buffer; those were already reported as written.
      const size_t earlier = accepted == 0 ? length_ : 0;
      const size_t n = std::min(capacity_ - length_, fits.size() - accepted);
      std::memcpy(buffer(length_ + n) + length_, fits.data() + accepted, n);
      length_ += n;
      accepted += n;
      pos_ += n;
      if (length_ < capacity_) break;
      const size_t mine = length_ - earlier;
      const Flushed flushed = flush_writes();
      if (flushed.error != DosError::kNone) {
        if (flushed.landed < earlier) return flushed.error;
        const size_t landed = accepted - mine + (flushed.landed - earlier);
        pos_ = start_after_failure_;
        return static_cast<uint32_t>(landed);
      }
    }
    return static_cast<uint32_t>(fits.size());
  }

  Result<uint32_t> seek(int32_t offset, SeekOrigin origin) override {
    if (done_) return DosError::kInvalidHandle;
    discard_prepared();
    if (Status s = flush(); !s) return s.error();
    int64_t base = 0;
    switch (origin) {
      case SeekOrigin::kStart:
        base = 0;
        break;
      case SeekOrigin::kCurrent:
        base = static_cast<int64_t>(pos_);
        break;
      case SeekOrigin::kEnd: {
        struct stat st {};
        if (fstat(fd_, &st) != 0) return dos_error_from_errno(errno, HostAccess::kRead);
        base = st.st_size;
        break;
      }
    }
    const int64_t target = base + offset;
    if (target < 0 || target > static_cast<int64_t>(kMaxDosPosition)) {
      return DosError::kInvalidFunction;
    }
    pos_ = static_cast<uint64_t>(target);
    return static_cast<uint32_t>(pos_);
  }

  Status set_stamp(uint16_t time, uint16_t date) override {
    if (done_) return DosError::kInvalidHandle;
    if (Status s = flush(); !s) return s;
    stamp_ = DosStamp{time, date};
    return Status::Ok();
  }

  Status close() override {
    if (done_) return DosError::kInvalidHandle;
    discard_prepared();
    Status status = flush();
    // Content made ahead was given the very time the stamp asks for.
    if (stamp_ && !(stamped_ahead_ && stamped_ahead_->tv_sec == time_from_dos_stamp(*stamp_))) {
      const struct timespec times[2] = {{0, UTIME_OMIT}, {time_from_dos_stamp(*stamp_), 0}};
      if (futimens(fd_, times) != 0 && status) {
        status = dos_error_from_errno(errno, HostAccess::kWrite);
      }
    }
    if (!status) failed_ = true;
    const DosError closed = finish(FileEnd::kClosed);
    if (status && closed != DosError::kNone) status = closed;
    return status;
  }

  void abandon() override {
    if (done_) return;
    drop();
    finish(FileEnd::kAbandoned);
  }

  // Between two host files the bytes go from descriptor to descriptor at the positions DOS sees.
  // Held-back writes of this file land first; one that fails stops the move and is reported by
  // the caller's next write. A source that holds writes back is left to the caller's reads,
  // which write them out first.
  uint32_t receive_from(DriveFile& source, uint32_t count) override {
    auto* from = dynamic_cast<BufferedFile*>(&source);
    if (from == nullptr || from == this || count == 0) return 0;
    if (done_ || mode_ == OpenMode::kRead || deferred_ != DosError::kNone) return 0;
    if (from->done_ || from->mode_ == OpenMode::kWrite || from->deferred_ != DosError::kNone ||
        from->held_ == Held::kWrite) {
      discard_prepared();
      return 0;
    }
    if (offer_ahead_ && from->following_) offer_ahead_(from->following_);
    offer_ahead_ = nullptr;
    if (take_prepared(*from, count)) return static_cast<uint32_t>(pos_);
    discard_prepared();
    stamped_ahead_.reset();
    flush_held_back();
    if (deferred_ != DosError::kNone) return 0;
    // A read-ahead of this file no longer shows what is there.
    drop();
    // A DOS file ends at 4 GiB - 1: the caller's write past it is the short write.
    const uint64_t room = kMaxDosPosition - std::min(pos_, kMaxDosPosition);
    const uint64_t moved =
        move_host_bytes(from->fd_, from->pos_, fd_, pos_, std::min<uint64_t>(count, room));
    from->pos_ += moved;
    pos_ += moved;
    if (moved > 0) wrote_ = true;
    return static_cast<uint32_t>(moved);
  }

  void flush_held_back() override {
    if (done_ || held_ != Held::kWrite) return;
    const Flushed flushed = flush_writes();
    if (flushed.error != DosError::kNone && deferred_ == DosError::kNone) {
      deferred_ = flushed.error;
    }
  }

 private:
  enum class Held : uint8_t { kNothing, kRead, kWrite };
  struct Flushed {
    size_t landed = 0;
    DosError error = DosError::kNone;
  };

  // The whole copy from source at its start, when this file's content was made ahead from that
  // very source and the source has not changed since.
  bool take_prepared(BufferedFile& source, uint32_t count) {
    if (!prepared_ || pos_ != 0 || wrote_ || source.pos_ != 0 || count != prepared_->bytes) {
      return false;
    }
    struct stat now {};
    if (fstat(source.fd_, &now) != 0 || !same_source_status(now, prepared_->source)) return false;
    stamped_ahead_ = prepared_->stamp;
    source.pos_ += prepared_->bytes;
    pos_ = prepared_->bytes;
    wrote_ = prepared_->bytes > 0;
    prepared_.reset();
    return true;
  }

  // Content made ahead that is not taken: the file is as it was created, empty and of now.
  void discard_prepared() {
    if (!prepared_) return;
    prepared_.reset();
    if (ftruncate(fd_, 0) != 0 || futimens(fd_, nullptr) != 0) failed_ = true;
  }

  // The buffer with room for at least need bytes (need is at most capacity_), keeping the bytes
  // held in it. It is made at its first use and grows by doubling: most files of a copy are
  // small, and a file that is only opened and closed needs none.
  uint8_t* buffer(size_t need) {
    if (room_ < need) {
      const size_t room = std::min(capacity_, std::max({need, room_ * 2, kFirstRoom}));
      std::unique_ptr<uint8_t[]> grown = std::make_unique_for_overwrite<uint8_t[]>(room);
      if (length_ > 0) std::memcpy(grown.get(), buffer_.get(), length_);
      buffer_ = std::move(grown);
      room_ = room;
    }
    return buffer_.get();
  }

  ssize_t read_at(uint8_t* into, size_t count, uint64_t at) {
    for (;;) {
      const ssize_t n = pread(fd_, into, count, static_cast<off_t>(at));
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  // Writes the held-back bytes and empties the buffer, whatever the outcome.
  Flushed flush_writes() {
    Flushed result;
    while (result.landed < length_) {
      const ssize_t n = pwrite(fd_, buffer_.get() + result.landed, length_ - result.landed,
                               static_cast<off_t>(start_ + result.landed));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        result.error =
            n == 0 ? DosError::kDiskFull : dos_error_from_errno(errno, HostAccess::kWrite);
        break;
      }
      result.landed += static_cast<size_t>(n);
    }
    if (result.error != DosError::kNone) failed_ = true;
    start_after_failure_ = start_ + result.landed;
    drop();
    return result;
  }

  // Reports a failure kept from an earlier flush, or flushes now.
  Status flush() {
    if (deferred_ != DosError::kNone) return take_deferred();
    if (held_ != Held::kWrite) return Status::Ok();
    return flush_writes().error;
  }

  DosError take_deferred() {
    const DosError error = deferred_;
    deferred_ = DosError::kNone;
    return error;
  }

  void drop() {
    held_ = Held::kNothing;
    length_ = 0;
  }

  DosError finish(FileEnd end) {
    done_ = true;
    FileEndState state;
    state.wrote = wrote_;
    state.stamped = stamp_.has_value();
    if (end == FileEnd::kClosed && status_at_close_ && (state.wrote || state.stamped)) {
      struct stat st {};
      if (fstat(fd_, &st) == 0) state.last = st;
    }
    DosError error = DosError::kNone;
    if (::close(fd_) != 0 && errno != EINTR)
      error = dos_error_from_errno(errno, HostAccess::kWrite);
    fd_ = -1;
    // A close that fails may have lost what was written (a network file system reports its
    // write-back there): the file counts as cut, so it takes no name.
    state.failed = failed_ || error != DosError::kNone;
    if (on_end_) {
      const DosError ended = on_end_(*this, end, state);
      if (error == DosError::kNone) error = ended;
    }
    return error;
  }

  int fd_;
  OpenMode mode_;
  size_t capacity_;  // the most the buffer grows to
  uint64_t size_hint_;
  std::unique_ptr<uint8_t[]> buffer_;
  size_t room_ = 0;  // bytes of buffer_ allocated
  bool status_at_close_;
  std::function<DosError(HostFile&, FileEnd, const FileEndState&)> on_end_;
  std::optional<PreparedContent> prepared_;
  std::optional<struct timespec> stamped_ahead_;  // the time content taken ahead was given
  std::function<AheadSource()> following_;
  std::function<void(const std::function<AheadSource()>&)> offer_ahead_;
  Held held_ = Held::kNothing;
  uint64_t start_ = 0;  // file offset of buffer_[0]
  size_t length_ = 0;   // bytes of buffer_ in use
  uint64_t pos_ = 0;    // the position DOS sees
  uint64_t start_after_failure_ = 0;
  DosError deferred_ = DosError::kNone;
  std::optional<DosStamp> stamp_;
  bool wrote_ = false;
  bool failed_ = false;  // some write, flush or stamp failed
  bool done_ = false;
};

}  // namespace

std::unique_ptr<HostFile> make_host_file(int fd, HostFileOptions options) {
  return std::make_unique<BufferedFile>(fd, std::move(options));
}

}  // namespace dos
