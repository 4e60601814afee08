/*
 * Makes a uniquely named directory at construction and deletes its tree at destruction, after
 * restoring owner rights that a test may have taken away. Construction throws when no directory
 * can be made, while the removal takes error codes, so a failed one is ignored.
 */
#include "testing/dos/temp_dir.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace testkit {

namespace {

// Gives the owner full rights on everything below dir, so that the removal cannot stop at a
// read-only directory.
void make_removable(const std::filesystem::path& dir) {
  std::error_code error;
  // The top directory comes first, since the walk cannot list it without these rights.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, error);
  for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // Setting permissions follows a link, which could change a file outside the tree.
    if (it->is_symlink(error)) continue;
    // Done before the iterator moves on, so a locked directory is opened up before the walk goes
    // into it.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
  }
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "trasko-XXXXXX").string();
  // Fills in the X's in the string itself and creates the directory in the same step.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory under " + pattern);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  make_removable(path_);
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

std::filesystem::path TempDir::subdir(const std::filesystem::path& name) const {
  // The name has to be relative, as an absolute one would replace path_ in this join.
  const std::filesystem::path dir = path_ / name;
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace testkit
