#include "media/disk_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

#include "media/disk_identity.h"

namespace media {
namespace {

// The holder of a lock of this kind ("FLOCK", or "POSIX"/"OFDLCK") on the file, as listed in
// /proc/locks: " (pid N, NAME, ...)" or nothing when the kernel does not say.
std::string holder(int fd, bool byte_range) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "";
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, pid, where;
    fields >> number >> kind;
    if (kind == "->") continue;  // a waiter, not a holder
    fields >> advisory >> mode >> pid >> where;
    if (where != device) continue;
    const bool range_kind = kind == "POSIX" || kind == "OFDLCK";
    if (range_kind != byte_range || (!byte_range && kind != "FLOCK")) continue;
    if (pid.empty() || pid == "-1") return "";
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? "pid " + pid + ", " : "pid " + pid + ", " + name + ", ";
  }
  return "";
}

// A descriptor of its own on the locked file (a duplicate: the same open file description, so the
// same flock), and on a loop device the locked backing file's; closed when the last disk over the
// file goes.
struct Held {
  Held(int descriptor, int backing_descriptor) : fd(descriptor), backing_fd(backing_descriptor) {}
  ~Held() {
    ::close(fd);
    if (backing_fd >= 0) ::close(backing_fd);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  int fd;
  int backing_fd;
};

// The disks locked in this run, by what they are: a loop device and its image are one entry.
std::mutex registry_mutex;
std::map<DiskIdentity, std::weak_ptr<Held>>& registry() {
  static std::map<DiskIdentity, std::weak_ptr<Held>> held;
  return held;
}

std::optional<std::string> take(int fd, bool exclusive);

// An image file that the kernel uses through a loop device (a file system mounted from it, or a
// program holding the device exclusively) takes no flock: the device is tried for an exclusive
// open, which fails while the kernel holds it.
std::optional<std::string> kernel_holder(const DiskIdentity& identity) {
  for (const std::filesystem::path& device : loop_devices_over(identity)) {
    const int probe = ::open(device.c_str(), O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC);
    if (probe >= 0) {
      ::close(probe);
      continue;
    }
    if (errno == EBUSY) {
      return "in use through " + device.string() + " (mounted, or held by another program)";
    }
  }
  return std::nullopt;
}

}  // namespace

DiskLock lock_disk(int fd, bool exclusive) {
  const std::optional<DiskIdentity> identity = disk_identity(fd);
  if (!identity) return base::Refusal{"cannot be examined"};
  const std::lock_guard<std::mutex> guard(registry_mutex);
  auto& held = registry()[*identity];
  if (std::shared_ptr<Held> mine = held.lock()) return std::shared_ptr<const void>(mine);
  if (std::optional<std::string> refusal = take(fd, exclusive)) return base::Refusal{*refusal};
  struct stat st {};
  if (exclusive && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (std::optional<std::string> refusal = kernel_holder(*identity)) {
      ::flock(fd, LOCK_UN);
      return base::Refusal{*refusal};
    }
  }
  // A loop device writes its image file: the file is locked too, so that a run (or a tool) on the
  // image and one on the device exclude each other either way round.
  const int backing = open_loop_backing_file(fd);
  if (backing >= 0) {
    if (std::optional<std::string> refusal = take(backing, exclusive)) {
      ::close(backing);
      ::flock(fd, LOCK_UN);
      return base::Refusal{*refusal};
    }
  }
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0) {
    if (backing >= 0) ::close(backing);
    return base::Refusal{"cannot be locked (no descriptor left)"};
  }
  auto mine = std::make_shared<Held>(own, backing);
  held = mine;
  return std::shared_ptr<const void>(mine);
}

namespace {

std::optional<std::string> take(int fd, bool exclusive) {
  // A byte-range lock of any kind by another process: F_OFD_GETLK sees both open file description
  // locks and POSIX locks, and our own descriptor holds none.
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;
  if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
    std::string who = holder(fd, true);
    if (who.empty() && probe.l_pid > 0) who = "pid " + std::to_string(probe.l_pid) + ", ";
    return "in use by another program (" + who + "holds a byte-range lock on it)";
  }
  while (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      return "in use by another program (" + holder(fd, false) + "holds a lock on the whole file)";
    }
    return std::nullopt;  // a file system without flock: nothing to exclude with
  }
  return std::nullopt;
}

}  // namespace
}  // namespace media
