#pragma once

#include "dos/find_data.h"
#include "trasko/records.h"

namespace trasko {

// GETSTAMP: the find result unpacked into date, time, size and attribute.
FileStamp file_stamp(const dos::FindData& find);

// Compares the dates and times of two stamps, year first and seconds last: 1 when the source is
// later, -1 when it is earlier, 0 when all six fields are equal. Sizes and attributes take no part.
int compare_stamps(const FileStamp& source, const FileStamp& dest);

}  // namespace trasko
