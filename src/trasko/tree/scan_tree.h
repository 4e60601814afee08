#pragma once

#include <cstdint>

namespace trasko {

struct Program;
struct DirectoryList;

// SCANTREE: walks the tree below the current directory of the current drive and fills
// list.source_dirs (one "*" per entry). Reads job.file_spec and job.source_drive.
void scan_tree(Program& program, DirectoryList& list, bool copy_empty, int32_t& entry_count);

}  // namespace trasko
