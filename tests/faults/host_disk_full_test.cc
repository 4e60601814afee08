// A host disk that fills up, made by a file-size limit on a run of the real executable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dos/find_data.h"
#include "testing/dos/temp_dir.h"
#include "tests/faults/host_tree.h"
#include "tests/faults/trasko_process.h"

namespace faults {
namespace {

namespace fs = std::filesystem;

// Looked up as a substring of the run's output, CR LF included, so text around it does not matter.
constexpr char kFullDisk[] = "Disk Near full Unable to Continue\r\n";

// Each case builds its own source and destination directories, runs the executable on them as
// drives C: and D: under the size limit, then checks the exit, the message, the source tree and
// the destination in turn.
TEST(HostDiskFullTest, PartialCopyIsDeletedAndTheJobStops) {
  struct Case {
    const char* what;
    std::vector<std::string> switches;
    // Bytes a single file may reach, not a total for the disk: with 8192, a file of 8192 bytes
    // fits and one of 8193 does not.
    rlim_t limit;
    std::map<std::string, size_t> sources;      // host name -> size
    std::map<std::string, std::string> before;  // destination files there before the run
    // Keys are compared exactly, case included: a new copy appears as a.txt, while an update keeps
    // the name A.TXT already there.
    std::map<std::string, size_t> copied;       // destination files complete after it
    std::vector<std::string> archived;          // sources whose archive bit the run clears
    bool full = true;                           // the run meets the full disk
  };
  // Small files after the one that fails (c.txt with 3 bytes, b.txt with 10) would fit, yet are
  // expected to be absent because the job has stopped.
  const std::vector<Case> cases = {
      {"fills in the middle of the second file",
       {},
       100000,
       {{"a.txt", 1000}, {"b.bin", 300000}, {"c.txt", 3}},
       {},
       {{"a.txt", 1000}},
       {}},
      {"archive bits of the files not copied stay set",
       {"/B"},
       100000,
       {{"a.txt", 1000}, {"b.bin", 300000}, {"c.txt", 3}},
       {},
       {{"a.txt", 1000}},
       {"a.txt"}},
      {"a write held back until the close",
       {},
       8192,
       {{"a.txt", 20000}, {"b.txt", 10}},
       {},
       {},
       {}},
      {"a file of exactly the limit fits",
       {},
       8192,
       {{"a.txt", 8192}},
       {},
       {{"a.txt", 8192}},
       {},
       false},
      {"one byte more does not", {}, 8192, {{"a.txt", 8193}}, {}, {}, {}},
      {"an update that does not fit keeps the old file whole",
       {},
       100000,
       {{"a.txt", 200000}},
       {{"A.TXT", "old"}},
       {{"A.TXT", 3}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir scratch;
    const fs::path source = scratch.subdir("source");
    const fs::path dest = scratch.subdir("dest");
    int seed = 0;
    for (const auto& [name, size] : c.sources)
      write_host_file(source / name, pattern(size, ++seed));
    // Dated before the sources, which get the default time of 800000000, so the job sees an older
    // file to replace.
    for (const auto& [name, content] : c.before) write_host_file(dest / name, content, 700000000);
    const HostTree sources = snapshot(source);

    ProcessSetup setup;
    setup.work_dir = scratch.subdir("run");
    setup.args = {
        "--drive", "C:=" + source.string(), "--drive", "D:=" + dest.string(), "--", "C:\\*.*",
        "D:\\"};
    setup.args.insert(setup.args.end(), c.switches.begin(), c.switches.end());
    setup.file_size_limit = c.limit;
    TraskoProcess run(setup);
    ASSERT_TRUE(run.started());
    const std::optional<ProcessEnd> end = run.wait();
    ASSERT_TRUE(end.has_value());
    // Passing a file-size limit raises SIGXFSZ on POSIX, which ends a process by default; the exit
    // code below means something only after a normal exit.
    EXPECT_TRUE(end->exited) << "signal " << end->signal;
    EXPECT_EQ(end->code, c.full ? 3 : 0) << "a full fixed disk stops the job: " << run.errors();
    EXPECT_EQ(run.output().find(kFullDisk) != std::string::npos, c.full) << run.output();

    // The sources: untouched, but for the archive bits of the files copied under /B.
    const HostTree after = snapshot(source);
    // The looser comparison accepts a cleared bit on any file, so the loop below pins down which
    // files lost it.
    EXPECT_TRUE(same_tree(sources, after,
                          c.archived.empty() ? ArchiveBits::kKept : ArchiveBits::kMayBeCleared));
    for (const auto& [name, entry] : after) {
      const bool archived =
          std::find(c.archived.begin(), c.archived.end(), name) != c.archived.end();
      EXPECT_EQ(dos_attribute(entry) & dos::kAttrArchive, archived ? 0 : dos::kAttrArchive) << name;
    }

    // The destination: complete copies and nothing else, no short file.
    std::map<std::string, size_t> found;
    // A partial file left behind would show here as an extra name or a wrong size.
    for (const auto& [name, entry] : snapshot(dest)) found[name] = entry.content.size();
    EXPECT_EQ(found, c.copied);
    for (const auto& [name, size] : c.copied) {
      std::string lower = name;
      for (char& letter : lower) letter = static_cast<char>(std::tolower(letter));
      // A file present beforehand must still hold its old bytes, here "old" and not the 200000
      // bytes of its source.
      const std::optional<std::string> expected =
          c.before.count(name) != 0 ? c.before.at(name) : read_host_file(source / lower);
      EXPECT_EQ(read_host_file(dest / name), expected) << name;
    }
  }
}

}  // namespace
}  // namespace faults
