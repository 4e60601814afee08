#include "trasko/tree/scan_tree.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "dos/dos_path.h"
#include "dos/find_data.h"
#include "trasko/console_text.h"
#include "trasko/job_outcome.h"
#include "trasko/program.h"
#include "trasko/tree/path_join.h"

namespace trasko {
namespace {

constexpr uint8_t kFileSearch = 0x27;       // read-only, hidden, system and archive files
constexpr uint8_t kDirectorySearch = 0x13;  // directories, with read-only and hidden ones

class TreeWalk final {
 public:
  TreeWalk(Program& program, DirectoryList& list, bool copy_empty, int32_t& entry_count)
      : program_(program), list_(list), copy_empty_(copy_empty), entry_count_(entry_count) {
    // The list grows up to the program's capacity; a list made without one keeps its size.
    capacity_ = program.list_capacity > 0 ? program.list_capacity
                                          : static_cast<int32_t>(list.source_dirs.size()) - 1;
  }

  // Handles the current directory, then every subdirectory that can be entered.
  void walk() {
    const std::string dir = program_.dos().current_directory(0);
    if (dir.empty()) return;  // the drive failed: nothing here can be read
    if (copy_empty_ || holds_matching_file(dir)) add_entry(dir);

    const std::vector<std::string> children = subdirectories(dir);
    const std::string parent = dir == "\\" ? std::string() : dir;
    for (const std::string& name : children) {
      // A child that cannot be entered is skipped: walking on would scan the directory we are
      // still in a second time.
      const std::string child = parent + "\\" + name;
      if (is_own_destination(child)) continue;
      if (!program_.dos().change_directory(child)) {
        note_if_too_long(child);
        continue;
      }
      walk();
    }
  }

 private:
  // Whether dir holds a file that matches the job's file_spec (an empty one matches none): the
  // count of the matches only matters above 0, and the first match settles that, so the search
  // stops there.
  bool holds_matching_file(const std::string& dir) {
    const std::string& spec = program_.job.file_spec;
    if (spec.empty()) return false;
    dos::FindData area;
    return program_.dos().find_first(join_path(dir, spec), kFileSearch, area);
  }

  std::vector<std::string> subdirectories(const std::string& dir) {
    std::vector<std::string> names;
    dos::FindData area;
    for (bool found = program_.dos().find_first(join_path(dir, "*.*"), kDirectorySearch, area);
         found; found = program_.dos().find_next(area)) {
      const std::string name = area.name_string();
      if ((area.attribute & dos::kAttrDirectory) != 0 && !name.empty() && name.front() != '.') {
        names.push_back(name);
      }
    }
    return names;
  }

  // A child whose DOS path is longer than DOS allows cannot be entered: the host says so after
  // the job, since DOS gives no word of it, and the job counts it as a directory not reached.
  void note_if_too_long(const std::string& child) {
    const std::string path = program_.job.source_drive + child;
    const size_t limit = program_.strict_dos() ? dos::kStrictDosPathLength : dos::kMaxPathLength;
    if (path.size() <= limit) return;
    JobOutcome& outcome = program_.outcome;
    if (outcome.long_paths_left_out++ == 0) outcome.first_long_path = path;
    record_failure(program_, "a directory whose DOS path is longer than " + std::to_string(limit) +
                                 " characters was left out: " + path);
  }

  // The directory the job copies into, when it lies inside the walked tree: walking it would
  // copy the last run's copy into itself, one level deeper on every run.
  // Compared as stored directories, so that the destination is known through another drive or
  // path that leads to it as well.
  bool is_own_destination(const std::string& child) {
    const JobState& job = program_.job;
    const std::string path = job.source_drive + child;
    if (job.walk_excluded.empty() || !program_.dos().same_file(path, job.walk_excluded)) {
      return false;
    }
    JobOutcome& outcome = program_.outcome;
    if (outcome.own_destination_left_out.empty()) outcome.own_destination_left_out = path;
    return true;
  }

  void add_entry(const std::string& dir) {
    // Past the capacity the walk only counts, so the caller can say how many were left out.
    if (entry_count_ < std::numeric_limits<int32_t>::max()) ++entry_count_;
    if (entry_count_ > capacity_) return;
    const auto index = static_cast<size_t>(entry_count_);
    if (index >= list_.source_dirs.size()) {
      // Doubling keeps the cost of a growing list in proportion to its entries.
      const size_t size = std::min<size_t>(2 * index, static_cast<size_t>(capacity_) + 1);
      list_.source_dirs.resize(size);
      list_.target_dirs.resize(size);
    }
    print_open(program_, "*");
    list_.source_dirs[index] = program_.job.source_drive + dir;
  }

  Program& program_;
  DirectoryList& list_;
  const bool copy_empty_;
  int32_t& entry_count_;
  int32_t capacity_ = 0;
};

}  // namespace

void scan_tree(Program& program, DirectoryList& list, bool copy_empty, int32_t& entry_count) {
  TreeWalk(program, list, copy_empty, entry_count).walk();
}

}  // namespace trasko
