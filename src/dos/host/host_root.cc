/*
 * Reaches host files beneath one root directory through descriptors. The constructor opens the
 * root once, and the other calls start from that descriptor, except the look-up of link targets,
 * which works on the root's real path. A deeper path goes either to the kernel in one call or
 * through a walk that opens one directory after another. Attribute calls first turn a path into
 * its parent's descriptor and a last name, then try the ways of reaching the attribute in turn.
 */
#include "dos/host/host_root.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "dos/host/dos_attrib.h"

namespace dos {
namespace {

// Resolution beneath the root with no link followed anywhere, by the kernel in one call.
int open_beneath_by_kernel(int root_fd, const std::string& rel, int flags, mode_t mode) {
  struct open_how how {};
  how.flags = static_cast<uint64_t>(flags);
  // openat2 fails with EINVAL when a mode is given without a creating flag, so it is zeroed for
  // plain opens.
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  for (;;) {
    const long fd = syscall(SYS_openat2, root_fd, rel.c_str(), &how, sizeof how);
    // EAGAIN means a rename or mount elsewhere raced with the resolution of a ".." part; the same
    // call can succeed when repeated.
    if (fd >= 0 || errno != EAGAIN) return static_cast<int>(fd);
  }
}

bool kernel_resolves_beneath(int root_fd) {
  // Asked once for the whole process, with the first root that gets here. Only ENOSYS counts as
  // missing; after any other failure the kernel's way stays in use and reports its own errors.
  static const bool available = [root_fd] {
    const int fd = open_beneath_by_kernel(root_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd >= 0) ::close(fd);
    return fd >= 0 || errno != ENOSYS;
  }();
  return available;
}

// The path of an entry of an open directory through /proc, for the attribute calls that take
// no descriptor: the directory is pinned by its descriptor and the l* calls never follow the
// entry itself. Empty where /proc is not mounted.
std::string proc_path(int dir_fd, const std::string& name) {
  static const bool available = access("/proc/self/fd", X_OK) == 0;
  if (!available) return {};
  return "/proc/self/fd/" + std::to_string(dir_fd) + "/" + name;
}

// getxattrat: the attribute of an entry of an open directory in one call, with no path walk
// through /proc. Its number is the same on every architecture; headers older than the kernel
// may not name it.
#ifndef SYS_getxattrat
#define SYS_getxattrat 464
#endif

struct XattrArgs {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};

// The length of the value, -1 with errno; -1 with ENOSYS where the kernel lacks the call, which
// is then not tried again.
ssize_t get_attribute_by_kernel(int dir_fd, const std::string& name, std::span<uint8_t> value) {
  static std::atomic<bool> missing{false};
  if (missing.load(std::memory_order_relaxed)) {
    errno = ENOSYS;
    return -1;
  }
  XattrArgs args{reinterpret_cast<uintptr_t>(value.data()), static_cast<uint32_t>(value.size()), 0};
  const long n = syscall(SYS_getxattrat, dir_fd, name.c_str(), AT_SYMLINK_NOFOLLOW, kDosAttribXattr,
                         &args, sizeof args);
  // Relaxed order is enough, since no other data depends on the flag: a thread that sees it late
  // makes one more failing call.
  if (n < 0 && errno == ENOSYS) missing.store(true, std::memory_order_relaxed);
  return static_cast<ssize_t>(n);
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

HostRoot::HostRoot(const std::filesystem::path& root, Resolution resolution)
    : resolution_(resolution) {
  // Opened for reading and not with O_PATH, because fgetxattr and fsetxattr on the root itself
  // refuse an O_PATH descriptor.
  fd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  if (char* real = realpath(root.c_str(), nullptr)) {
    real_ = real;
    std::free(real);
  } else {
    ::close(fd_);
    fd_ = -1;
  }
}

HostRoot::~HostRoot() {
  if (fd_ >= 0) ::close(fd_);
}

std::shared_ptr<UniqueFd> HostRoot::shared_fd() const {
  if (!shared_ && fd_ >= 0) shared_ = std::make_shared<UniqueFd>(fcntl(fd_, F_DUPFD_CLOEXEC, 0));
  return shared_;
}

int HostRoot::open(const std::string& rel, int flags, mode_t mode) const {
  flags |= O_NOFOLLOW | O_CLOEXEC;
  // openat refuses an empty path with ENOENT, so the root is opened as ".".
  if (rel.empty()) return openat(fd_, ".", flags, mode);
  // One component of the root's own descriptor: O_NOFOLLOW alone keeps it from leading out.
  if (rel.find('/') == std::string::npos && rel != "." && rel != "..") {
    return openat(fd_, rel.c_str(), flags, mode);
  }
  if (resolution_ == Resolution::kKernel && kernel_resolves_beneath(fd_)) {
    return open_beneath_by_kernel(fd_, rel, flags, mode);
  }
  return walk(rel, flags, mode);
}

int HostRoot::walk(const std::string& rel, int flags, mode_t mode) const {
  int dir = fd_;
  // Owns the directory reached so far, but never the root's descriptor, which must outlive the
  // walk.
  UniqueFd held;
  size_t from = 0;
  for (;;) {
    const size_t slash = rel.find('/', from);
    const std::string part = rel.substr(from, slash == std::string::npos ? slash : slash - from);
    // An empty part comes from a leading, doubled or trailing slash. Refusing ".." here means the
    // walk can only go down.
    if (part.empty() || part == "." || part == "..") {
      errno = ENOENT;
      return -1;
    }
    // For "sub/deep/a.txt" the loop opens "sub", then "deep" in it, and here "a.txt" in "deep"
    // with the caller's flags.
    if (slash == std::string::npos) return openat(dir, part.c_str(), flags, mode);
    // With O_PATH, O_NOFOLLOW alone would open a link itself; O_DIRECTORY makes that fail with
    // ENOTDIR.
    const int next = openat(dir, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return -1;
    // The directory before is closed only now, after the next one was opened through it.
    held = UniqueFd(next);
    dir = next;
    from = slash + 1;
  }
}

bool HostRoot::status(const std::string& rel, struct stat& st) const {
  if (rel.empty()) return fstat(fd_, &st) == 0;
  if (rel.find('/') == std::string::npos) {
    return fstatat(fd_, rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  }
  // O_PATH needs no read permission on the file and, with the O_NOFOLLOW that open adds, yields a
  // descriptor of a last link itself.
  const UniqueFd fd(open(rel, O_PATH));
  return fd.valid() && fstat(fd.get(), &st) == 0;
}

bool HostRoot::identify(const std::string& rel, struct stat& st) const {
  if (rel.empty()) return fstat(fd_, &st) == 0;
  return fstatat(fd_, rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::optional<HostRoot::Parent> HostRoot::parent(const std::string& rel) const {
  Parent parent;
  const size_t slash = rel.rfind('/');
  if (slash == std::string::npos) {
    parent.fd = fd_;
    parent.name = rel;
    return parent;
  }
  parent.owned = UniqueFd(open(rel.substr(0, slash), O_PATH | O_DIRECTORY));
  if (!parent.owned.valid()) return std::nullopt;
  // Borrowed from owned, so it is good only while this Parent lives.
  parent.fd = parent.owned.get();
  parent.name = rel.substr(slash + 1);
  return parent;
}

ssize_t HostRoot::get_attribute_at(int dir_fd, const std::string& name,
                                   std::span<uint8_t> value) const {
  // Only ENOSYS leads on to the older ways; an answer such as ENODATA is final.
  if (const ssize_t n = get_attribute_by_kernel(dir_fd, name, value); n >= 0 || errno != ENOSYS) {
    return n;
  }
  const std::string path = proc_path(dir_fd, name);
  if (!path.empty()) return lgetxattr(path.c_str(), kDosAttribXattr, value.data(), value.size());
  // O_NONBLOCK keeps the open of a pipe from waiting for a writer.
  const UniqueFd fd(openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return -1;
  return fgetxattr(fd.get(), kDosAttribXattr, value.data(), value.size());
}

ssize_t HostRoot::get_attribute(const std::string& rel, std::span<uint8_t> value) const {
  if (rel.empty()) return fgetxattr(fd_, kDosAttribXattr, value.data(), value.size());
  std::optional<Parent> parent = this->parent(rel);
  if (!parent) return -1;
  return get_attribute_at(parent->fd, parent->name, value);
}

bool HostRoot::set_attribute(const std::string& rel, std::span<const uint8_t> value) const {
  if (rel.empty()) return fsetxattr(fd_, kDosAttribXattr, value.data(), value.size(), 0) == 0;
  std::optional<Parent> parent = this->parent(rel);
  if (!parent) return false;
  return set_attribute_at(parent->fd, parent->name, value);
}

bool HostRoot::set_attribute_at(int dir_fd, const std::string& name,
                                std::span<const uint8_t> value) const {
  const std::string path = proc_path(dir_fd, name);
  if (!path.empty()) {
    return lsetxattr(path.c_str(), kDosAttribXattr, value.data(), value.size(), 0) == 0;
  }
  const UniqueFd fd(openat(dir_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  return fd.valid() && fsetxattr(fd.get(), kDosAttribXattr, value.data(), value.size(), 0) == 0;
}

std::optional<std::string> HostRoot::link_target(const std::string& rel) const {
  const std::string absolute = rel.empty() ? real_ : (real_ == "/" ? "/" : real_ + "/") + rel;
  char* real = realpath(absolute.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string resolved = real;
  std::free(real);
  // Dropping the leading slash turns "/usr/a" into "usr/a", and "/" into the empty path of the
  // root.
  if (real_ == "/") return resolved.substr(1);
  if (resolved == real_) return std::string();
  // The slash at the end matters: with the root "/srv/dos", "/srv/dos/SUB" gives "SUB", while
  // "/srv/dosx/SUB" does not match.
  const std::string prefix = real_ + "/";
  if (resolved.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return resolved.substr(prefix.size());
}

}  // namespace dos
