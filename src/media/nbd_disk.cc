#include "media/nbd_disk.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "media/nbd_library.h"

namespace media {
namespace {

// How long a poll waits before the time without an answer is counted again.
constexpr int kPollSliceMs = 1000;
// A connection that is not ready by then is refused; a server that answers nothing for this long
// is taken as gone.
constexpr int kConnectLimitMs = 20000;
constexpr int kAnswerLimitMs = 60000;
// Requests on their way at once: qemu-nbd works on 16 of them at a time; and the bytes of the
// writes among them, which are copies held until they are answered.
constexpr size_t kMaxInFlight = 16;
constexpr size_t kMaxBytesInFlight = 4u << 20;
// Requests are retired by their cookies, not by callbacks (libnbd's NBD_NULL_COMPLETION is a C
// compound literal).
constexpr nbd_completion_callback kNoCallback{};
// The largest request sent, unless the server asks for less.
constexpr uint64_t kLargestRequest = 1u << 20;

// What libnbd said last, without the name of the call that said it.
std::string last_error() {
  const char* said = nbd().get_error();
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
      (void)nbd().aio_disconnect(handle_, 0);
      nbd().close(handle_);
    }
  }

  // Reads what the export is; empty when it can be used as a disk.
  std::string examine() {
    const int64_t size = nbd().get_size(handle_);
    if (size < 0) return "the NBD server does not give the export's size (" + last_error() + ")";
    if (static_cast<uint64_t>(size) < kSectorSize) return "the export holds no whole sector";
    sectors_ = static_cast<uint64_t>(size) / kSectorSize;
    const int64_t smallest = nbd().get_block_size(handle_, LIBNBD_SIZE_MINIMUM);
    if (smallest > static_cast<int64_t>(kSectorSize)) {
      return "the NBD server takes no request smaller than " + std::to_string(smallest) +
             " bytes, and a sector is 512";
    }
    const int64_t largest = nbd().get_block_size(handle_, LIBNBD_SIZE_MAXIMUM);
    if (largest >= static_cast<int64_t>(kSectorSize)) {
      largest_request_ = std::min<uint64_t>(
          kLargestRequest, static_cast<uint64_t>(largest) / kSectorSize * kSectorSize);
    }
    read_only_ = nbd().is_read_only(handle_) == 1;
    can_flush_ = nbd().can_flush(handle_) == 1;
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
    // A read sees every write before it: none that overlaps it may still be on its way.
    wait_until([&] { return !overlaps(first, count); });
    read_failed_ = false;
    const uint64_t bytes = uint64_t{count} * kSectorSize;
    for (uint64_t done = 0; done < bytes;) {
      const uint64_t piece = std::min(largest_request_, bytes - done);
      wait_until([&] { return in_flight_.size() < kMaxInFlight; });
      if (handle_ == nullptr) return MediaStatus::kIoError;
      const int64_t cookie = nbd().aio_pread(handle_, out.data() + done, piece,
                                             first * kSectorSize + done, kNoCallback, 0);
      if (cookie < 0) {
        read_failed_ = true;
        break;
      }
      in_flight_.push_back({cookie, 0, 0, false, {}});
      done += piece;
    }
    wait_until([&] { return !reading(); });
    return read_failed_ || handle_ == nullptr ? MediaStatus::kIoError : MediaStatus::kOk;
  }

  Disk::WriteOutcome write_runs(std::span<const Disk::WriteRun> runs) {
    if (read_only_) return {0, MediaStatus::kWriteProtected};
    for (size_t i = 0; i < runs.size(); ++i) {
      const Disk::WriteRun& run = runs[i];
      const uint64_t bytes = uint64_t{run.count} * kSectorSize;
      if (run.data.size() < bytes) return {i, MediaStatus::kIoError};
      if (!inside(run.first, run.count)) return {i, MediaStatus::kOutOfRange};
      for (uint64_t done = 0; done < bytes;) {
        const uint64_t piece = std::min(largest_request_, bytes - done);
        const uint64_t sector = run.first + done / kSectorSize;
        const uint64_t sectors = piece / kSectorSize;
        // Writes that overlap keep their order: the later waits for the earlier's answer.
        wait_until([&] {
          return in_flight_.size() < kMaxInFlight &&
                 bytes_in_flight() + piece <= kMaxBytesInFlight && !overlaps(sector, sectors);
        });
        if (write_failed_ || handle_ == nullptr) return {i, MediaStatus::kIoError};
        Request request{0, sector, sectors, true,
                        std::vector<uint8_t>(run.data.begin() + static_cast<long>(done),
                                             run.data.begin() + static_cast<long>(done + piece))};
        request.cookie = nbd().aio_pwrite(handle_, request.data.data(), piece, sector * kSectorSize,
                                          kNoCallback, 0);
        if (request.cookie < 0) {
          write_failed_ = true;
          return {i, MediaStatus::kIoError};
        }
        in_flight_.push_back(std::move(request));
        done += piece;
      }
    }
    return {runs.size(), write_failed_ ? MediaStatus::kIoError : MediaStatus::kOk};
  }

  MediaStatus flush() {
    wait_until([&] { return in_flight_.empty(); });
    if (write_failed_ || handle_ == nullptr) return MediaStatus::kIoError;
    if (read_only_ || !can_flush_) return MediaStatus::kOk;
    const int64_t cookie = nbd().aio_flush(handle_, kNoCallback, 0);
    if (cookie < 0) return MediaStatus::kIoError;
    in_flight_.push_back({cookie, 0, 0, true, {}});
    wait_until([&] { return in_flight_.empty(); });
    return write_failed_ || handle_ == nullptr ? MediaStatus::kIoError : MediaStatus::kOk;
  }

 private:
  // A request on its way: a write holds its own copy of the data, and the sectors it covers; a
  // read writes into its caller's buffer, and its caller waits for it.
  struct Request {
    int64_t cookie;
    uint64_t first;
    uint64_t count;
    bool write;
    std::vector<uint8_t> data;
  };

  bool overlaps(uint64_t first, uint64_t count) const {
    return std::any_of(in_flight_.begin(), in_flight_.end(), [&](const Request& request) {
      return request.write && request.first < first + count &&
             first < request.first + request.count;
    });
  }
  size_t bytes_in_flight() const {
    size_t bytes = 0;
    for (const Request& request : in_flight_) bytes += request.data.size();
    return bytes;
  }
  bool reading() const {
    return std::any_of(in_flight_.begin(), in_flight_.end(),
                       [](const Request& request) { return !request.write; });
  }

  // Polls until satisfied() holds, retiring the requests that are answered; a write that failed
  // fails every later request. A server that is gone or silent is given up: the handle is closed
  // (so nothing is ever read into a buffer after its call returned) and every request on its way
  // has failed.
  template <class Satisfied>
  void wait_until(Satisfied satisfied) {
    int quiet_ms = 0;
    while (handle_ != nullptr) {
      std::erase_if(in_flight_, [&](const Request& request) {
        const int answered = nbd().aio_command_completed(handle_, request.cookie);
        if (answered == 0) return false;
        if (answered < 0) (request.write ? write_failed_ : read_failed_) = true;
        return true;
      });
      if (satisfied()) return;
      const int polled = nbd().poll(handle_, kPollSliceMs);
      if (polled > 0) {
        quiet_ms = 0;
        continue;
      }
      if (polled < 0 && nbd().get_errno() == EINTR) continue;
      if (polled == 0 && (quiet_ms += kPollSliceMs) < kAnswerLimitMs) continue;
      nbd().close(handle_);
      handle_ = nullptr;
    }
    if (!in_flight_.empty()) write_failed_ = read_failed_ = true;
    in_flight_.clear();
  }

  nbd_handle* handle_;
  std::shared_ptr<const void> keep_;
  std::vector<Request> in_flight_;
  bool write_failed_ = false;
  bool read_failed_ = false;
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
  while (nbd().aio_is_ready(handle) != 1) {
    if (nbd().aio_is_dead(handle) == 1 || nbd().aio_is_closed(handle) == 1) return last_error();
    const int polled = nbd().poll(handle, kPollSliceMs);
    if (polled < 0 && nbd().get_errno() != EINTR) return last_error();
    if (polled == 0 && (waited_ms += kPollSliceMs) >= kConnectLimitMs) {
      return "no answer within " + std::to_string(kConnectLimitMs / 1000) + " s";
    }
  }
  return "";
}

DiskOpening make_nbd_disk(std::string name, std::string key, nbd_handle* handle,
                          std::shared_ptr<const void> keep) {
  auto connection = std::make_shared<NbdConnection>(handle, std::move(keep));
  if (std::string problem = connection->examine(); !problem.empty()) return Refusal{problem};
  if (!key.empty()) {
    const std::lock_guard<std::mutex> guard(registry_mutex);
    registry()[key] = {connection, name};
  }
  return std::unique_ptr<Disk>(std::make_unique<NbdDisk>(std::move(name), std::move(connection)));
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

DiskOpening open_nbd_uri_disk(const std::string& uri) {
  if (!is_nbd_uri(uri)) return Refusal{"not an nbd:// or nbd+unix:// address"};
  const std::string key = "uri " + uri;
  if (std::unique_ptr<Disk> again = another_nbd_disk(key)) return again;
  std::string missing;
  if (nbd_library(&missing) == nullptr) return Refusal{"cannot be opened: " + missing};
  nbd_handle* handle = nbd().create();
  if (handle == nullptr) return Refusal{"cannot be opened (" + last_error() + ")"};
  // Plain TCP or a Unix socket, and no file named by the address is read.
  const bool restricted =
      nbd().set_uri_allow_transports(
          handle, LIBNBD_ALLOW_TRANSPORT_TCP | LIBNBD_ALLOW_TRANSPORT_UNIX) == 0 &&
      nbd().set_uri_allow_tls(handle, LIBNBD_TLS_DISABLE) == 0 &&
      nbd().set_uri_allow_local_file(handle, false) == 0;
  std::string why = !restricted                                        ? last_error()
                    : nbd().aio_connect_uri(handle, uri.c_str()) == -1 ? last_error()
                                                                       : wait_connected(handle);
  if (!why.empty()) {
    nbd().close(handle);
    return Refusal{unreachable(why)};
  }
  return make_nbd_disk(uri, key, handle, nullptr);
}

}  // namespace media
