#include "dos/host/replacements.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dos/host/replacement_name.h"

namespace dos {

std::string Replacements::next_name() {
  if (pid_ < 0) pid_ = getpid();
  return std::string(kReplacementPrefix) + std::to_string(pid_) + "." + std::to_string(++counter_);
}

std::pair<int, std::string> Replacements::make_temporary(int dir_fd, mode_t mode,
                                                         struct stat& own) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = next_name();
    const int fd =
        openat(dir_fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {-1, {}};
    }
    // Locked from the start, so that another run cleaning up leaves it alone. A cleaner that
    // came between the creation and the lock removed the name while it held the lock, before
    // this lock was granted, so the file has no link left then, and another name is taken.
    if (flock(fd, LOCK_EX) == 0 && fstat(fd, &own) == 0 && own.st_nlink > 0) return {fd, name};
    ::close(fd);
  }
  errno = EEXIST;
  return {-1, {}};
}

std::string Replacements::link_temporary(int dir_fd, int fd) {
  // By the descriptor where the process may (it needs a capability), else by its /proc name.
  const std::string proc_name = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = next_name();
    if (linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH) == 0) return name;
    if (errno == EEXIST) continue;
    if (linkat(AT_FDCWD, proc_name.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return name;
    }
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

void Replacements::remove_leftovers(int dir_fd, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!is_replacement_name(name)) continue;
    const int fd =
        openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat own {};
    struct stat named {};
    // Only a file that nobody holds locked, and only while the name is still that file.
    if (fstat(fd, &own) == 0 && S_ISREG(own.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        own.st_ino == named.st_ino && own.st_dev == named.st_dev) {
      unlinkat(dir_fd, name.c_str(), 0);
    }
    ::close(fd);
  }
}

void Replacements::add_pending(const std::string& dir_rel, PendingName name) {
  pending_[dir_rel].push_back(std::move(name));
}

void Replacements::drop_pending(const std::string& dir_rel, const std::string& temp_name) {
  const auto found = pending_.find(dir_rel);
  if (found == pending_.end()) return;
  std::erase_if(found->second, [&](const PendingName& p) { return p.temp_name == temp_name; });
  if (found->second.empty()) pending_.erase(found);
}

std::vector<PendingName> Replacements::pending_in(const std::string& dir_rel) const {
  const auto found = pending_.find(dir_rel);
  return found == pending_.end() ? std::vector<PendingName>{} : found->second;
}

}  // namespace dos
