#include "trasko/tree/make_tree.h"

#include "trasko/program.h"
#include "trasko/tree/carry_tree_names.h"
#include "trasko/tree/target_dirs.h"

namespace trasko {

void make_directory_path(Program& program, std::string_view path) {
  // Every make may fail (a drive alone, a directory that exists, a full or protected disk); the
  // directory passes find out later whether the directory is there.
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '\\' && i > 0) program.dos().make_directory(path.substr(0, i));
  }
  if (!path.empty()) program.dos().make_directory(path);
}

void make_tree(Program& program, DirectoryList& list, std::string_view dest_drive,
               std::string_view dest_path, int32_t capacity) {
  const int count = set_target_dirs(list, dest_drive, dest_path, capacity);
  for (int i = 1; i <= count; ++i) {
    const std::string& target = list.target_dirs[static_cast<size_t>(i)];
    // The directories rebuilt from the source path take the long names of the source's.
    carry_tree_names(program, list.source_dirs[static_cast<size_t>(i)], target);
    make_directory_path(program, target);
  }
}

}  // namespace trasko
