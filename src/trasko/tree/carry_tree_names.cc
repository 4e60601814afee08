/*
 * Counts the directory names in a source path and hands that count, with both paths, to the DOS
 * services.
 */
#include "trasko/tree/carry_tree_names.h"

#include "trasko/program.h"

namespace trasko {

std::size_t directory_depth(std::string_view dir) {
  const std::size_t colon = dir.find(':');
  if (colon != std::string_view::npos) dir.remove_prefix(colon + 1);
  std::size_t depth = 0;
  bool in_name = false;
  for (char c : dir) {
    if (c == '\\') {
      in_name = false;
    } else if (!in_name) {
      in_name = true;
      ++depth;
    }
  }
  return depth;
}

void carry_tree_names(Program& program, std::string_view source_dir, std::string_view target_dir) {
  program.dos().carry_names(source_dir, target_dir, directory_depth(source_dir));
}

}  // namespace trasko
