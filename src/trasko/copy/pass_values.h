#pragma once

#include <cstdint>
#include <string>

#include "dos/find_data.h"
#include "trasko/records.h"

namespace trasko {

// The values of one directory pass: those that last for the whole pass, and those of the file in
// hand, set again at the start of every turn.
struct PassValues {
  // --- the whole pass
  int32_t search_count = 0;   // searches made; the pass stops after kSearchLimit
  dos::FindData source_find;  // keeps the source search's place for the whole pass
  dos::FindData dest_find;    // every lookup at the destination goes here
  std::string dir_prefix;     // the directory part of source_spec, upper case
  int16_t dirs_needed = 0;    // a replaced floppy still needs its directories

  // --- the file in hand
  std::string from_path;
  std::string file_name;
  std::string to_path;
  FileStamp source_stamp;
  FileStamp dest_stamp;
  uint32_t source_size = 0;
  uint32_t dest_size = 0;
  int16_t dest_missing = 0;
  int16_t verdict = 0;  // 1 copy; 0 do not copy; -1 do not copy, the destination is newer
  std::string verb;
  int16_t ro_override = 0;  // the destination is read-only and /R lets it be overwritten
  int16_t ro_restore = 0;   // -1: make the copy read-only again after an override
  int16_t result_code = 0;  // the error number the copy ended with
};

// A pass looks at no more than this many directory entries.
inline constexpr int32_t kSearchLimit = 1500;

}  // namespace trasko
