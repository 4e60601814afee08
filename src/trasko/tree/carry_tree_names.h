#pragma once

#include <cstddef>
#include <string_view>

namespace trasko {

struct Program;

// The number of directories in a DOS directory path after its drive: 0 for C:\, 2 for C:\SRC\SUB
// (a trailing backslash changes nothing).
std::size_t directory_depth(std::string_view dir);

// Tells the platform that target_dir was rebuilt from source_dir (MAKETREE rebuilds the whole
// source path below the destination): each directory of the source path pairs with the
// destination directory at the same place from the end, and takes its long name.
void carry_tree_names(Program& program, std::string_view source_dir, std::string_view target_dir);

}  // namespace trasko
