#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dos/drive.h"
#include "tests/faults/trasko_process.h"

namespace faults {

// The bytes a process has written by its system calls so far (wchar of /proc/PID/io): file
// writes, in-kernel copies and output alike. 0 when it cannot be read.
uint64_t bytes_written(pid_t pid);

// Kill points spread evenly over a job that writes about total bytes: count thresholds at
// total / (count + 1), 2 * total / (count + 1), ... The same every run.
std::vector<uint64_t> kill_points(uint64_t total, int count);

// Lets the process run until it has written at least threshold bytes, then kills it with
// SIGKILL and reaps it. True when the kill came before the process's own end; false when it
// ended first (it is reaped either way).
bool kill_after_writing(TraskoProcess& run, uint64_t threshold);

// One file or directory of a drive as DOS shows it, with a file's bytes.
struct DosFile {
  dos::DirEntry entry;
  std::string content;
};
// Every entry below the root of a drive, by its DOS path ("SUB/NAME.EXT"); directories too.
using DosTree = std::map<std::string, DosFile>;
DosTree read_dos_tree(dos::Drive& drive);

// The entries of copy are those of original: the same names, and each with the same attribute,
// size and bytes, and each file with the same date and time. The message names every
// difference.
testing::AssertionResult same_dos_tree(const DosTree& original, const DosTree& copy);

// Every file of an image as one run of mcopy copies it out into the empty directory scratch:
// "DIR/NAME.EXT" -> content. An image mcopy cannot read gives an entry "?" with its message.
std::map<std::string, std::string> image_files_by_mcopy(const std::filesystem::path& image,
                                                        const std::filesystem::path& scratch);

// fsck.fat -n finds nothing wrong with the image but lost clusters (and the label remark that
// fsck_clean accepts): what a run killed while it wrote the image may leave.
testing::AssertionResult fsck_at_most_lost_clusters(const std::filesystem::path& image);

// The bytes of the lost clusters that fsck.fat -n would reclaim on the image; 0 when none.
uint64_t lost_cluster_bytes(const std::filesystem::path& image);

}  // namespace faults
