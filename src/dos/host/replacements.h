#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dos/host/replacement_name.h"

namespace dos {

// The files a drive writes under temporary names (see replacement_name.h) and what became of
// the files they were to replace. A file is created under a temporary name in its own
// directory, locked for as long as it is written, and renamed over its final name once it is
// complete; until then DOS sees it under the final name, and the old file there keeps its
// content. A replacement that does not complete leaves the old file as it was: the drive keeps
// a note of it, so that the deletion that follows a failed copy (meant for the cut copy, which
// never reached that name) leaves the old file alone.
class Replacements {
 public:
  // Makes and locks a new temporary file in the directory open as dir_fd: its descriptor and
  // name (and its status in st), or -1 with errno.
  std::pair<int, std::string> make_temporary(int dir_fd, mode_t mode, struct stat& st);

  // Gives the unnamed file fd (O_TMPFILE, locked) a new temporary name in the directory open as
  // dir_fd: the name, or an empty one with errno.
  std::string link_temporary(int dir_fd, int fd);

  // Removes the temporaries of names that no live writer holds locked: those a killed run left.
  static void remove_leftovers(int dir_fd, const std::vector<std::string>& names);

  void add_pending(const std::string& dir_rel, PendingName name);
  void drop_pending(const std::string& dir_rel, const std::string& temp_name);
  std::vector<PendingName> pending_in(const std::string& dir_rel) const;

  // The old file (by its identity) whose replacement failed, so that it is kept.
  void keep_original(const std::string& identity) { kept_.insert(identity); }
  // True, once, when the file of this identity is one whose replacement failed: a deletion of
  // it is the deletion of a cut copy that was never put in its place.
  bool take_kept_original(const std::string& identity) { return kept_.erase(identity) != 0; }
  // A new replacement of the file begins: the note of an older failure is done with.
  void forget_original(const std::string& identity) { kept_.erase(identity); }

 private:
  std::string next_name();

  std::map<std::string, std::vector<PendingName>> pending_;  // by root-relative directory
  std::set<std::string> kept_;
  unsigned counter_ = 0;
  pid_t pid_ = -1;  // of the process the names were made for
};

}  // namespace dos
