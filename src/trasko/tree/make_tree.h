#pragma once

#include <cstdint>
#include <string_view>

namespace trasko {

struct Program;
struct DirectoryList;

// MAKETREE: gives every list entry its target directory and makes it with every directory above.
// The directories rebuilt from a source path are paired with the source's (carry_tree_names), so
// the carry left afterwards is that of the last entry.
void make_tree(Program& program, DirectoryList& list, std::string_view dest_drive,
               std::string_view dest_path, int32_t capacity);

// Makes the directory named by a DOS path and every directory above it, from the drive down,
// ignoring every failure.
void make_directory_path(Program& program, std::string_view path);

}  // namespace trasko
