#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/disk.h"

namespace testing_media {

// A disk held in memory: the sectors of bytes (a whole number of them), always present and
// writable, for tests that want a real FAT volume without a host file.
std::unique_ptr<media::Disk> make_memory_disk(std::vector<uint8_t> bytes, std::string name);

}  // namespace testing_media
