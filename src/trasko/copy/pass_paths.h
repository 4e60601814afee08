#pragma once

#include <string>
#include <string_view>

namespace trasko {

// The name rules of a directory pass: DOS paths with a drive letter and colon and backslashes.

// True when the path holds the wildcards "*" or "?".
bool has_wildcards(std::string_view path);

// The directory part of a source path or pattern, upper case: up to and including its last ":" or
// "\"; empty when it has neither.
std::string directory_prefix(std::string_view path);

// What follows the last ":" or "\" of a path: the file name of a source without wildcards.
std::string name_part(std::string_view path);

// A destination without a "." that holds a "\" names a directory: it gets a trailing "\" (kept for
// every later turn and pass).
void mark_directory_destination(std::string& dest_spec);

// The destination file for file_name: into the root of a bare drive, into a directory ending in
// "\", or else the destination itself (a single file name).
std::string destination_path(std::string_view dest_spec, std::string_view file_name);
// True when destination_path gives the file its own name (a bare drive or a directory ending in
// "\"), not the name the destination itself holds.
bool takes_file_name(std::string_view dest_spec);

// The destination file when the lookup of `to_path` found a directory: the file goes into it,
// unless the destination already named a drive or a directory (then to_path stays).
std::string path_into_directory(std::string_view dest_spec, std::string_view file_name,
                                std::string_view to_path);

// True for the system files of DOS, which are never copied: the path holds IO.SYS, MSDOS.SYS,
// IBMBIO.SYS or IBMDOS.SYS anywhere (any case).
bool is_system_file(std::string_view from_path);

// The directory that holds the file `path`, for making it again on a new disk: the path up to its
// last "\", or empty when the file is in a root or names no directory.
std::string containing_directory(std::string_view path);

// The floppy drive named by a destination ('A' or 'B' where it holds "A:" or "B:"), or 0.
char floppy_letter(std::string_view dest_spec);

}  // namespace trasko
