#pragma once

#include <cstdint>
#include <string_view>

#include "dos/dos_services.h"
#include "dos/find_data.h"

namespace trasko {

struct Program;

// The size of one transfer chunk; where the bytes go through the program, every full chunk goes
// through program.copy_buffer.
inline constexpr uint32_t kCopyChunk = dos::kTransferChunk;

// COPYFILE: copies the file from_path to to_path (DosServices::transfer: chunks of kCopyChunk
// bytes, or the drives' direct way between two host files) and gives the copy the date and time
// of `source` (the source's find result). Returns 0 when the copy is complete,
// stamped and closed, else the error number that stopped it; a destination that was created (or
// cut to 0 bytes) and then not completed is deleted, one never touched is left alone.
// zero_byte_copy is the /Z flag: while it is above 0, a source that cannot be found when it is
// opened gives an empty copy dated like the source; it is -1 while that is handled and 1 again on
// return.
int16_t copy_file(Program& program, std::string_view from_path, std::string_view to_path,
                  const dos::FindData& source, int16_t& zero_byte_copy);

}  // namespace trasko
