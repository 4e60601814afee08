#include "media/nbd_disk.h"

#include <libnbd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace media {
namespace {

// How long a poll waits before the time without an answer is counted again.
constexpr int kPollSliceMs = 1000;
// A connection that is not ready by then is refused; a server that answers nothing for this long
// is taken as gone.
constexpr int kConnectLimitMs = 20000;
constexpr int kAnswerLimitMs = 60000;
// Requests on their way at once: qemu-nbd works on 16 of them at a time.
constexpr size_t kMaxInFlight = 16;
// The largest request sent, unless the server asks for less.
constexpr uint64_t kLargestRequest = 1u << 20;

// What libnbd said last, without the name of the call that said it.
std::string last_error() {
  const char* said = nbd_get_error();
  std::string text = said != nullptr ? said : "no reason given";
  if (text.rfind("nbd_", 0) == 0) {
    if (const size_t colon = text.find(": "); colon != std::string::npos) text.erase(0, colon + 2);
  }
  return text;
}

// One connection to an export: the handle and what it keeps, shared by every disk over it.
class NbdConnection {
 public:
  NbdConnection(nbd_handle* handle, std::shared_ptr<const void> keep)
      : handle_(handle), keep_(std::move(keep)) {}
  NbdConnection(const NbdConnection&) = delete;
  NbdConnection& operator=(const NbdConnection&) = delete;
  ~NbdConnection() {
    if (handle_ == nullptr) return;
    // What the server holds back reaches its medium before the server ends; closing the handle
    // then ends a server that libnbd started.
    if (!read_only_) (void)flush();
    if (handle_ != nullptr) {
      (void)nbd_aio_disconnect(handle_, 0);
      nbd_close(handle_);
    }
  }

  // Reads what the export is; empty when it can be used as a disk.
  std::string examine() {
    const int64_t size = nbd_get_size(handle_);
    if (size < 0) return "the NBD server does not give the export's size (" + last_error() + ")";
    if (static_cast<uint64_t>(size) < kSectorSize) return "the export holds no whole sector";
    sectors_ = static_cast<uint64_t>(size) / kSectorSize;
    const int64_t smallest = nbd_get_block_size(handle_, LIBNBD_SIZE_MINIMUM);
    if (smallest > static_cast<int64_t>(kSectorSize)) {
      return "the NBD server takes no request smaller than " + std::to_string(smallest) +
             " bytes, and a sector is 512";
    }
    const int64_t largest = nbd_get_block_size(handle_, LIBNBD_SIZE_MAXIMUM);
    if (largest >= static_cast<int64_t>(kSectorSize)) {
      largest_request_ = std::min<uint64_t>(
          kLargestRequest, static_cast<uint64_t>(largest) / kSectorSize * kSectorSize);
    }
    read_only_ = nbd_is_read_only(handle_) == 1;
    can_flush_ = nbd_can_flush(handle_) == 1;
    return "";
  }

  uint64_t sector_count() const { return sectors_; }
  bool read_only() const { return read_only_; }
  bool inside(uint64_t first, uint64_t count) const {
    return first < sectors_ && count <= sectors_ - first;
  }

  MediaStatus read(uint64_t first, uint32_t count, std::span<uint8_t> out) {
    if (out.size() < size_t{count} * kSectorSize) return MediaStatus::kIoError;
    if (!inside(first, count)) return MediaStatus::kOutOfRange;
    if (handle_ == nullptr) return MediaStatus::kIoError;
    std::vector<Pending> pending;
    size_t failed = SIZE_MAX;
    const uint64_t bytes = uint64_t{count} * kSectorSize;
    for (uint64_t done = 0; done < bytes && handle_ != nullptr;) {
      const uint64_t piece = std::min(largest_request_, bytes - done);
      const int64_t cookie = nbd_aio_pread(handle_, out.data() + done, piece,
                                           first * kSectorSize + done, NBD_NULL_COMPLETION, 0);
      if (cookie < 0) {
        failed = 0;
        break;
      }
      pending.push_back({cookie, 0});
      done += piece;
      settle(pending, kMaxInFlight - 1, failed);
    }
    settle(pending, 0, failed);
    return failed == SIZE_MAX ? MediaStatus::kOk : MediaStatus::kIoError;
  }

  Disk::WriteOutcome write_runs(std::span<const Disk::WriteRun> runs) {
    if (read_only_) return {0, MediaStatus::kWriteProtected};
    std::vector<Pending> pending;
    size_t failed = SIZE_MAX;
    size_t sent = 0;
    MediaStatus stop = MediaStatus::kOk;
    for (; sent < runs.size() && failed == SIZE_MAX; ++sent) {
      const Disk::WriteRun& run = runs[sent];
      const uint64_t bytes = uint64_t{run.count} * kSectorSize;
      if (run.data.size() < bytes) {
        stop = MediaStatus::kIoError;
        break;
      }
      if (!inside(run.first, run.count)) {
        stop = MediaStatus::kOutOfRange;
        break;
      }
      for (uint64_t done = 0; done < bytes;) {
        const uint64_t piece = std::min(largest_request_, bytes - done);
        const int64_t cookie =
            handle_ == nullptr
                ? -1
                : nbd_aio_pwrite(handle_, run.data.data() + done, piece,
                                 run.first * kSectorSize + done, NBD_NULL_COMPLETION, 0);
        if (cookie < 0) {
          failed = std::min(failed, sent);
          break;
        }
        pending.push_back({cookie, sent});
        done += piece;
        settle(pending, kMaxInFlight - 1, failed);
      }
    }
    settle(pending, 0, failed);
    if (failed != SIZE_MAX) return {failed, MediaStatus::kIoError};
    return {sent, stop};
  }

  MediaStatus flush() {
    if (handle_ == nullptr) return MediaStatus::kIoError;
    if (read_only_ || !can_flush_) return MediaStatus::kOk;
    std::vector<Pending> pending;
    size_t failed = SIZE_MAX;
    const int64_t cookie = nbd_aio_flush(handle_, NBD_NULL_COMPLETION, 0);
    if (cookie < 0) return MediaStatus::kIoError;
    pending.push_back({cookie, 0});
    settle(pending, 0, failed);
    return failed == SIZE_MAX ? MediaStatus::kOk : MediaStatus::kIoError;
  }

 private:
  // A request on its way, and the run (or 0) it belongs to.
  struct Pending {
    int64_t cookie;
    size_t index;
  };

  // Waits until at most limit of pending are on their way, retiring those that are answered; the
  // lowest index among the failed goes into failed. A server that is gone or silent is given up:
  // the handle is closed (so nothing is ever read into a buffer after its call returned) and every
  // request still on its way has failed.
  void settle(std::vector<Pending>& pending, size_t limit, size_t& failed) {
    int quiet_ms = 0;
    while (handle_ != nullptr) {
      std::erase_if(pending, [&](const Pending& request) {
        const int answered = nbd_aio_command_completed(handle_, request.cookie);
        if (answered == 0) return false;
        if (answered < 0) failed = std::min(failed, request.index);
        return true;
      });
      if (pending.size() <= limit) return;
      const int polled = nbd_poll(handle_, kPollSliceMs);
      if (polled > 0) {
        quiet_ms = 0;
        continue;
      }
      if (polled < 0 && nbd_get_errno() == EINTR) continue;
      if (polled == 0 && (quiet_ms += kPollSliceMs) < kAnswerLimitMs) continue;
      nbd_close(handle_);
      handle_ = nullptr;
    }
    for (const Pending& request : pending) failed = std::min(failed, request.index);
    pending.clear();
  }

  nbd_handle* handle_;
  std::shared_ptr<const void> keep_;
  uint64_t sectors_ = 0;
  uint64_t largest_request_ = kLargestRequest;
  bool read_only_ = false;
  bool can_flush_ = false;
};

class NbdDisk final : public Disk {
 public:
  NbdDisk(std::string name, std::shared_ptr<NbdConnection> connection)
      : name_(std::move(name)), connection_(std::move(connection)) {}

  const std::string& name() const override { return name_; }
  bool present() const override { return true; }
  uint64_t sector_count() const override { return connection_->sector_count(); }
  bool write_protected() const override { return connection_->read_only(); }
  bool fixed_size() const override { return true; }
  MediaStatus writable() const override {
    return connection_->read_only() ? MediaStatus::kWriteProtected : MediaStatus::kOk;
  }
  MediaStatus read(uint64_t first, uint32_t count, std::span<uint8_t> out) override {
    return connection_->read(first, count, out);
  }
  MediaStatus write(uint64_t first, uint32_t count, std::span<const uint8_t> in) override {
    const WriteRun run{first, count, in};
    return connection_->write_runs({&run, 1}).status;
  }
  WriteOutcome write_runs(std::span<const WriteRun> runs) override {
    return connection_->write_runs(runs);
  }
  MediaStatus sync() override { return connection_->flush(); }
  MediaStatus resize(uint64_t sectors) override {
    return sectors == connection_->sector_count() ? MediaStatus::kOk : MediaStatus::kIoError;
  }

 private:
  std::string name_;
  std::shared_ptr<NbdConnection> connection_;
};

// The connections that a disk still uses, by key, and the name of the disks over each.
struct Registered {
  std::weak_ptr<NbdConnection> connection;
  std::string name;
};
std::mutex registry_mutex;
std::map<std::string, Registered>& registry() {
  static std::map<std::string, Registered> connections;
  return connections;
}

// The refusal for a connection to an address that failed.
std::string unreachable(const std::string& why) {
  const size_t missing = why.find("no export named");
  if (missing != std::string::npos) {
    const size_t end = why.find(": ", missing);
    return "the NBD server has " +
           why.substr(missing, end == std::string::npos ? std::string::npos : end - missing);
  }
  return "cannot reach the NBD server (" + why + ")";
}

}  // namespace

bool is_nbd_uri(std::string_view text) {
  return text.starts_with("nbd://") || text.starts_with("nbd+unix://");
}

std::string wait_connected(nbd_handle* handle) {
  int waited_ms = 0;
  while (nbd_aio_is_ready(handle) != 1) {
    if (nbd_aio_is_dead(handle) == 1 || nbd_aio_is_closed(handle) == 1) return last_error();
    const int polled = nbd_poll(handle, kPollSliceMs);
    if (polled < 0 && nbd_get_errno() != EINTR) return last_error();
    if (polled == 0 && (waited_ms += kPollSliceMs) >= kConnectLimitMs) {
      return "no answer within " + std::to_string(kConnectLimitMs / 1000) + " s";
    }
  }
  return "";
}

NbdOpen make_nbd_disk(std::string name, std::string key, nbd_handle* handle,
                      std::shared_ptr<const void> keep) {
  auto connection = std::make_shared<NbdConnection>(handle, std::move(keep));
  if (std::string problem = connection->examine(); !problem.empty()) return {nullptr, problem};
  if (!key.empty()) {
    const std::lock_guard<std::mutex> guard(registry_mutex);
    registry()[key] = {connection, name};
  }
  return {std::make_unique<NbdDisk>(std::move(name), std::move(connection)), ""};
}

std::unique_ptr<Disk> another_nbd_disk(const std::string& key) {
  const std::lock_guard<std::mutex> guard(registry_mutex);
  auto found = registry().find(key);
  if (found == registry().end()) return nullptr;
  std::shared_ptr<NbdConnection> connection = found->second.connection.lock();
  if (!connection) {
    registry().erase(found);
    return nullptr;
  }
  return std::make_unique<NbdDisk>(found->second.name, std::move(connection));
}

NbdOpen open_nbd_uri_disk(const std::string& uri) {
  if (!is_nbd_uri(uri)) return {nullptr, "not an nbd:// or nbd+unix:// address"};
  const std::string key = "uri " + uri;
  if (std::unique_ptr<Disk> again = another_nbd_disk(key)) return {std::move(again), ""};
  nbd_handle* handle = nbd_create();
  if (handle == nullptr) return {nullptr, "cannot be opened (" + last_error() + ")"};
  // Plain TCP or a Unix socket, and no file named by the address is read.
  const bool restricted =
      nbd_set_uri_allow_transports(handle,
                                   LIBNBD_ALLOW_TRANSPORT_TCP | LIBNBD_ALLOW_TRANSPORT_UNIX) == 0 &&
      nbd_set_uri_allow_tls(handle, LIBNBD_TLS_DISABLE) == 0 &&
      nbd_set_uri_allow_local_file(handle, false) == 0;
  std::string why = !restricted                                      ? last_error()
                    : nbd_aio_connect_uri(handle, uri.c_str()) == -1 ? last_error()
                                                                     : wait_connected(handle);
  if (!why.empty()) {
    nbd_close(handle);
    return {nullptr, unreachable(why)};
  }
  return make_nbd_disk(uri, key, handle, nullptr);
}

}  // namespace media
