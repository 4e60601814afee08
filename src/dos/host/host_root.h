#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace dos {

// A descriptor owned by one scope.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();

 private:
  int fd_ = -1;
};

// How host paths beneath the root are resolved.
enum class Resolution : uint8_t {
  kKernel,  // openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or the walk where it is missing
  kComponents,  // one component at a time with O_NOFOLLOW, always
};

// The root directory of a host-directory drive, and every way of reaching a host path beneath it.
// A path is root-relative ("" is the root itself, "SUB/A.TXT" an entry) and is resolved with no
// symbolic link followed in any of its components, the last one included, so a link swapped in
// while the drive runs leads nowhere: the call fails with ELOOP (or ENOTDIR) instead. Calls that
// take a name work on the entry itself and never through it. Failures return -1 (or false) with
// errno set.
class HostRoot {
 public:
  HostRoot(const std::filesystem::path& root, Resolution resolution);
  ~HostRoot();
  HostRoot(const HostRoot&) = delete;
  HostRoot& operator=(const HostRoot&) = delete;

  // False when the root could not be opened.
  bool usable() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // A descriptor of the root of its own, for work that may outlast this object (made once).
  std::shared_ptr<UniqueFd> shared_fd() const;

  // Opens rel with these open flags (O_NOFOLLOW and O_CLOEXEC are added).
  int open(const std::string& rel, int flags, mode_t mode = 0) const;
  // The status of rel itself (a link shows as a link).
  bool status(const std::string& rel, struct stat& st) const;

  // The directory holding rel, opened as a path, and the last component's name. For an entry of
  // the root the root's own descriptor is used and nothing is opened.
  struct Parent {
    UniqueFd owned;
    int fd = -1;
    std::string name;
  };
  std::optional<Parent> parent(const std::string& rel) const;

  // The status of whatever rel leads to now, for telling whether a directory kept from before is
  // still that directory (the same device and inode): one call, which may pass links on the way,
  // so it is never used to show or reach anything.
  bool identify(const std::string& rel, struct stat& st) const;

  // The stored DOS attribute value of rel (user.DOSATTRIB, never through a link): its length, or
  // -1 with errno.
  ssize_t get_attribute(const std::string& rel, std::span<uint8_t> value) const;
  bool set_attribute(const std::string& rel, std::span<const uint8_t> value) const;
  // The same for the entry name of the directory open as dir_fd.
  ssize_t get_attribute_at(int dir_fd, const std::string& name, std::span<uint8_t> value) const;
  bool set_attribute_at(int dir_fd, const std::string& name, std::span<const uint8_t> value) const;

  // The root-relative real path that the symbolic link rel leads to, or nullopt when it leads
  // outside the root or nowhere. Only a candidate: it is opened beneath the root like any path.
  std::optional<std::string> link_target(const std::string& rel) const;

 private:
  int walk(const std::string& rel, int flags, mode_t mode) const;

  int fd_ = -1;
  mutable std::shared_ptr<UniqueFd> shared_;
  std::string real_;
  Resolution resolution_;
};

}  // namespace dos
