#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trasko {

struct DirectoryList;

// The destination directory of one collected source directory (such as C:\SRC\SUB): dest_drive,
// then dest_path when it begins with a backslash (a relative or empty path is left out, so the tree
// is rebuilt from the root), then the source path without its drive, joined with one backslash.
std::string target_directory(std::string_view dest_drive, std::string_view dest_path,
                             std::string_view source_dir);

// Writes target_dirs for entries 1 to capacity, stopping at the first empty source entry, without
// making anything. Returns the number of entries given a target.
int set_target_dirs(DirectoryList& list, std::string_view dest_drive, std::string_view dest_path,
                    int32_t capacity);

}  // namespace trasko
