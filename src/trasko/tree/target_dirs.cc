/*
 * Works out where each collected source directory belongs below the destination, storing the
 * targets at the same indexes as their sources.
 */
#include "trasko/tree/target_dirs.h"

#include <algorithm>

#include "trasko/records.h"
#include "trasko/tree/path_join.h"

namespace trasko {

std::string target_directory(std::string_view dest_drive, std::string_view dest_path,
                             std::string_view source_dir) {
  std::string head(dest_drive);
  if (!dest_path.empty() && dest_path.front() == '\\') head += dest_path;
  // Drops the drive's two characters: C:\SRC leaves \SRC, while C: leaves nothing and is taken as
  // the root.
  std::string_view path = source_dir.size() >= 2 ? source_dir.substr(2) : std::string_view();
  if (path.empty()) path = "\\";
  return join_path(head, path);
}

int set_target_dirs(DirectoryList& list, std::string_view dest_drive, std::string_view dest_path,
                    int32_t capacity) {
  // Slot 0 holds no entry, so the last usable index is the size minus 1.
  const int last = std::min<int>(capacity, static_cast<int>(list.source_dirs.size()) - 1);
  int count = 0;
  for (int i = 1; i <= last; ++i) {
    const std::string& source = list.source_dirs[static_cast<size_t>(i)];
    if (source.empty()) break;
    list.target_dirs[static_cast<size_t>(i)] = target_directory(dest_drive, dest_path, source);
    ++count;
  }
  return count;
}

}  // namespace trasko
