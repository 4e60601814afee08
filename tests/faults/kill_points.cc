/*
 * Kills a running job after it has written a chosen number of bytes and examines what is left on
 * the disk. kill_points spreads thresholds over a known total, and kill_after_writing polls the
 * process's write counter until it reaches one. Afterwards a drive can be read into a DosTree and
 * compared with the original, an image read back through mcopy, or fsck.fat asked whether lost
 * clusters are the only damage. What cannot be read is marked with a question mark in the result,
 * so it shows up in a comparison instead of passing as absent.
 */
#include "tests/faults/kill_points.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <regex>
#include <sstream>

#include "dos/find_data.h"
#include "testing/media/drive_files.h"
#include "testing/media/fsck_check.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"

namespace faults {
namespace {

// The pause of 0.2 ms limits how far the job can write past the threshold between two polls. A
// signal that cuts it short does no harm, as the caller just polls again.
void pause_briefly() {
  const timespec step = {0, 200'000};
  nanosleep(&step, nullptr);
}

// Adds the entries below dir to tree, with keys such as DATA/A.TXT built from the prefix. The
// listing must not contain the "." and ".." entries, which would make the recursion endless.
void read_dir(dos::Drive& drive, const dos::DrivePath& dir, const std::string& prefix,
              DosTree& tree) {
  dos::Result<dos::Listing> listing = drive.list(dir);
  if (!listing) {
    // A DOS name cannot contain a question mark, so this key never collides with a real entry.
    tree[prefix + "?"] = DosFile{};
    return;
  }
  for (const dos::DirEntry& entry : **listing) {
    dos::DrivePath path = dir;
    path.push_back(entry.name);
    // A directory keeps this empty content but still gets its own key, so a missing empty
    // directory is noticed.
    DosFile file{entry, ""};
    const std::string name = prefix + entry.name;
    if ((entry.attribute & dos::kAttrDirectory) != 0) {
      read_dir(drive, path, name + "/", tree);
    } else if (dos::Result<std::vector<uint8_t>> bytes = testing_media::get_file(drive, path)) {
      file.content.assign(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    } else {
      // Differs from the content of an original that could be read, so the comparison reports the
      // file.
      file.content = "? unreadable";
    }
    tree[name] = std::move(file);
  }
}

}  // namespace

// wchar counts the bytes passed to write calls, whether or not they have reached the disk. Gives 0
// when the counter cannot be read.
uint64_t bytes_written(pid_t pid) {
  std::istringstream io(testing_media::read_text("/proc/" + std::to_string(pid) + "/io"));
  for (std::string key; io >> key;) {
    uint64_t value = 0;
    // A key that does not match leaves its number in the stream; the number is then read as the
    // next key, matches nothing and is passed over.
    if (key == "wchar:" && io >> value) return value;
  }
  return 0;
}

std::vector<uint64_t> kill_points(uint64_t total, int count) {
  std::vector<uint64_t> points;
  for (int i = 1; i <= count; ++i) {
    // Multiplying first keeps the rounding from adding up. A total of 1000 with count 3 gives 250,
    // 500 and 750: neither the start nor the end is a point. A total smaller than count + 1 gives
    // zeros or repeated points.
    points.push_back(total * static_cast<uint64_t>(i) / static_cast<uint64_t>(count + 1));
  }
  return points;
}

// True only when the process died from this SIGKILL; false when it ended by itself before the
// threshold or could not be waited for.
bool kill_after_writing(TraskoProcess& run, uint64_t threshold) {
  const pid_t pid = run.pid();
  for (;;) {
    // Still running (or a zombie not yet reaped, whose counters still read)?
    siginfo_t info = {};
    // WNOWAIT leaves an ended process for run.wait() to reap, and WNOHANG returns at once with
    // si_pid still 0 while it runs. As the process stays unreaped until then, its pid cannot pass
    // to another one before the kill.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
      return false;
    }
    if (info.si_pid == pid) {
      (void)run.wait();
      return false;
    }
    if (bytes_written(pid) >= threshold) {
      kill(pid, SIGKILL);
      const std::optional<ProcessEnd> end = run.wait();
      // The process may have ended between the poll and the kill; its real end decides, so a
      // normal exit gives false.
      return end && !end->exited && end->signal == SIGKILL;
    }
    pause_briefly();
  }
}

DosTree read_dos_tree(dos::Drive& drive) {
  DosTree tree;
  read_dir(drive, {}, "", tree);
  return tree;
}

// Gathers all differences before failing, so one run shows the full extent of the damage.
testing::AssertionResult same_dos_tree(const DosTree& original, const DosTree& copy) {
  std::ostringstream differences;
  for (const auto& [name, file] : original) {
    const auto found = copy.find(name);
    if (found == copy.end()) {
      differences << name << ": missing\n";
      continue;
    }
    const dos::DirEntry& a = file.entry;
    const dos::DirEntry& b = found->second.entry;
    if (a.attribute != b.attribute) {
      differences << name << ": attribute " << int{a.attribute} << " became " << int{b.attribute}
                  << "\n";
    }
    // A directory made by the job is dated when it was made, as DOS dates it.
    const bool directory = (a.attribute & dos::kAttrDirectory) != 0;
    if (!directory && (a.date != b.date || a.time != b.time)) {
      differences << name << ": date and time " << a.date << " " << a.time << " became " << b.date
                  << " " << b.time << "\n";
    }
    if (a.size != b.size)
      differences << name << ": size " << a.size << " became " << b.size << "\n";
    if (file.content != found->second.content) differences << name << ": other bytes\n";
  }
  // The first loop sees only names of the original; this one finds what the copy has in addition,
  // including the marks for unreadable directories.
  for (const auto& [name, file] : copy) {
    if (original.count(name) == 0) differences << name << ": not in the original\n";
  }
  if (differences.str().empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << differences.str();
}

// Deletes everything in scratch first, so that must be a directory kept for this purpose.
// Directories without files do not appear in the result.
std::map<std::string, std::string> image_files_by_mcopy(const std::filesystem::path& image,
                                                        const std::filesystem::path& scratch) {
  std::map<std::string, std::string> files;
  std::filesystem::remove_all(scratch);
  std::filesystem::create_directories(scratch);
  const testing_media::ToolRun run =
      testing_media::run_tool("mcopy", {"-s", "-n", "-i", image.string(), "::*", scratch.string()});
  // An empty root makes mcopy fail with nothing to copy.
  if (run.exit_code != 0 && std::filesystem::is_empty(scratch)) {
    if (run.output.find("not found") == std::string::npos) files["?"] = run.output;
    return files;
  }
  // The files that did come out are still returned, but the added mark keeps the result from
  // equalling a complete set.
  if (run.exit_code != 0) files["?"] = run.output;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch)) {
    if (!entry.is_regular_file()) continue;
    files[std::filesystem::relative(entry.path(), scratch).string()] =
        testing_media::read_text(entry.path());
  }
  return files;
}

uint64_t lost_cluster_bytes(const std::filesystem::path& image) {
  // The line "Reclaimed 3 unused clusters (6144 bytes)." adds 6144. In spite of the wording, -n
  // leaves the image unchanged.
  static const std::regex kLost("Reclaimed [0-9]+ unused clusters? \\(([0-9]+) bytes\\).*");
  const testing_media::ToolRun run = testing_media::run_tool("fsck.fat", {"-n", image.string()});
  std::istringstream lines(run.output);
  uint64_t bytes = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, kLost)) bytes += std::stoull(match[1].str());
  }
  return bytes;
}

// Removes the lines about lost clusters from the output of fsck.fat and lets fsck_accepts judge
// the rest, so any other complaint still counts.
testing::AssertionResult fsck_at_most_lost_clusters(const std::filesystem::path& image) {
  static const std::regex kLostClusters(
      "Reclaimed ([0-9]+) unused clusters? \\([0-9]+ bytes\\)( in [0-9]+ chains?)?\\.");
  // The FSInfo count of FAT32 counts lost clusters as in use, as the FAT does: fsck.fat finds it
  // short by exactly the clusters it reclaimed.
  static const std::regex kSummary(
      "Free cluster summary wrong \\(([0-9]+) vs\\. really ([0-9]+)\\)");
  const testing_media::ToolRun run = testing_media::run_tool("fsck.fat", {"-n", image.string()});
  testing_media::ToolRun rest{run.exit_code, ""};
  bool lost = false;
  uint64_t reclaimed = 0;
  bool skip_correcting = false;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    // Dropped only directly after an accepted summary line; following another complaint it stays
    // in the output.
    if (skip_correcting && line == "  Auto-correcting.") {
      skip_correcting = false;
      continue;
    }
    skip_correcting = false;
    if (std::regex_match(line, match, kLostClusters)) {
      lost = true;
      reclaimed += std::stoull(match[1].str());
    } else if (lost && std::regex_match(line, match, kSummary) &&
               std::stoull(match[2].str()) - std::stoull(match[1].str()) == reclaimed) {
      skip_correcting = true;
    } else {
      rest.output += line + "\n";
    }
  }
  // Lost clusters alone make fsck.fat exit 1 (it would reclaim them).
  if (lost && rest.exit_code == 1) rest.exit_code = 0;
  if (testing_media::fsck_accepts(rest)) return testing::AssertionSuccess();
  // Shows the full output with the original exit code, not the filtered copy that was judged.
  return testing::AssertionFailure()
         << "fsck.fat -n " << image << " exit " << run.exit_code << ":\n"
         << run.output;
}

}  // namespace faults
