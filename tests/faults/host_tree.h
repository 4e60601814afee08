#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace faults {

// One entry of a host directory tree, as the host keeps it: what a run must not change.
struct HostEntry {
  bool is_directory = false;
  std::string content;  // files only
  int64_t mtime_ns = 0;
  mode_t mode = 0;                        // permission bits
  std::optional<std::string> dos_attrib;  // the raw user.DOSATTRIB value, when there is one
};

// Every entry below a directory (not the directory itself), by its path relative to it.
using HostTree = std::map<std::string, HostEntry>;

HostTree snapshot(const std::filesystem::path& dir);

// Whether a run may have cleared the archive bit of the files it copied (/B).
enum class ArchiveBits { kKept, kMayBeCleared };

// The entries of after are those of before, each with the same content, modification time, mode
// and attributes; with kMayBeCleared a file's DOS attribute may have lost its archive bit and
// nothing else. The message names every difference.
testing::AssertionResult same_tree(const HostTree& before, const HostTree& after,
                                   ArchiveBits archive = ArchiveBits::kKept);

// The DOS attribute byte of a host entry as the host-directory drive shows it.
uint8_t dos_attribute(const HostEntry& entry);

// Writes a host file with this content and this modification time (seconds since the epoch).
void write_host_file(const std::filesystem::path& path, const std::string& content,
                     int64_t mtime = 800000000);
// The content of a host file; nothing when it cannot be read.
std::optional<std::string> read_host_file(const std::filesystem::path& path);
// Bytes that differ from offset to offset, so a misplaced or repeated chunk shows.
std::string pattern(size_t size, int seed = 0);

}  // namespace faults
