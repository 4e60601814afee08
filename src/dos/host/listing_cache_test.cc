#include "dos/host/listing_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "testing/dos/temp_dir.h"
#include "testing/test_names.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

// What DOS sees of a listing, and what it hands out for removal.
struct Seen {
  DosError error = DosError::kNone;
  std::vector<std::string> entries;
  std::vector<std::string> leftovers;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
  *out << "error " << static_cast<int>(seen.error) << ", entries";
  for (const std::string& entry : seen.entries) *out << " [" << entry << "]";
  for (const std::string& name : seen.leftovers) *out << " leftover " << name;
}

Seen seen_in(ListingCache& cache, const std::string& rel) {
  Seen seen;
  Result<HostListing*> listing = cache.current(rel);
  if (!listing) {
    seen.error = listing.error();
    return seen;
  }
  const Listing view =
      ListingCache::view(**listing, [](std::string_view host) { return std::string(host); });
  for (const DirEntry& e : *view) {
    seen.entries.push_back(e.name + " " + e.long_name + " " + std::to_string(e.attribute) + " " +
                           std::to_string(e.size) + " " + std::to_string(e.date) + " " +
                           std::to_string(e.time));
  }
  seen.leftovers = cache.take_leftovers(**listing);
  return seen;
}

void put(const fs::path& path, const std::string& content = "x") {
  std::ofstream(path, std::ios::binary) << content;
}

// Moves a directory's time an hour back, so a listing of it counts as settled.
void settle(const fs::path& path) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

constexpr char kTemporary[] = ".trasko-part.1.1";

// A change made to SUB after its listing was read ahead and before it is taken.
struct Race {
  std::string name;
  std::function<void(const fs::path& root)> change;
  bool taken_ahead;  // the listing read ahead still holds
};

void PrintTo(const Race& race, std::ostream* out) { *out << race.name; }

class ListingCacheRaceTest : public ::testing::TestWithParam<Race> {
 protected:
  void SetUp() override {
    if (ListingReader::default_threads() == 0)
      GTEST_SKIP() << "one processor: nothing is read ahead";
    root_ = scratch_.path();
    fs::create_directory(root_ / "SUB");
    fs::create_directory(root_ / "SUB" / "DEEP");
    fs::create_directory(root_ / "OTHER");
    put(root_ / "SUB" / "A.TXT", "aaa");
    put(root_ / "SUB" / "Long name.txt", "long");
    put(root_ / "SUB" / kTemporary);
    put(root_ / "OTHER" / "O.TXT");
    for (const char* dir : {"SUB/DEEP", "SUB", "OTHER", ""}) settle(root_ / dir);
  }

  // The files being written in a directory: one in SUB when writing is set.
  ListingCache::PendingNames pending() {
    return [this](const std::string& rel) {
      std::vector<PendingName> names;
      if (writing_ && rel == "SUB") names.push_back({"NEW.TXT", "new.txt", kTemporary});
      return names;
    };
  }

  testkit::TempDir scratch_;
  fs::path root_;
  bool writing_ = false;
};

// The program sees each change exactly as a cache without reading ahead shows it.
TEST_P(ListingCacheRaceTest, SeesTheChangeAsACacheThatReadsNothingAhead) {
  const HostRoot root(root_, Resolution::kKernel);
  ListingCache ahead(root, true, nullptr, pending(), true);
  ASSERT_TRUE(ahead.reads_ahead());
  ASSERT_TRUE(ahead.current("").ok());
  ASSERT_TRUE(ahead.wait_for_ahead("SUB"));
  GetParam().change(root_);
  if (GetParam().name == "a file being written there") writing_ = true;

  ListingCache plain(root, true, nullptr, pending(), false);
  ASSERT_FALSE(plain.reads_ahead());
  ASSERT_TRUE(plain.current("").ok());
  const Seen expected = seen_in(plain, "SUB");
  EXPECT_EQ(seen_in(ahead, "SUB"), expected);
  EXPECT_EQ(ahead.taken_ahead(), GetParam().taken_ahead ? 1u : 0u);
  // What lies below is read ahead in turn once the listing is taken, and holds as well.
  if (expected.error == DosError::kNone && fs::is_directory(root_ / "SUB" / "DEEP")) {
    EXPECT_EQ(seen_in(ahead, "SUB/DEEP"), seen_in(plain, "SUB/DEEP"));
  }
}

const Race kRaces[] = {
    {"nothing changed", [](const fs::path&) {}, true},
    {"an entry was added", [](const fs::path& r) { put(r / "SUB" / "B.TXT"); }, false},
    {"an entry was removed", [](const fs::path& r) { fs::remove(r / "SUB" / "A.TXT"); }, false},
    {"an entry was renamed",
     [](const fs::path& r) { fs::rename(r / "SUB" / "A.TXT", r / "SUB" / "C.TXT"); }, false},
    {"an entry was replaced by another file",
     [](const fs::path& r) {
       put(r / "OTHER" / "A.TXT", "replaced");
       fs::rename(r / "OTHER" / "A.TXT", r / "SUB" / "A.TXT");
     },
     false},
    {"the directory's time moved",
     [](const fs::path& r) {
       const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
       utimensat(AT_FDCWD, (r / "SUB").c_str(), times, 0);
     },
     false},
    {"the directory was renamed away", [](const fs::path& r) { fs::rename(r / "SUB", r / "AWAY"); },
     false},
    {"the directory was removed", [](const fs::path& r) { fs::remove_all(r / "SUB"); }, false},
    {"the directory was replaced by a file",
     [](const fs::path& r) {
       fs::remove_all(r / "SUB");
       put(r / "SUB", "now a file");
     },
     false},
    {"another directory took its name",
     [](const fs::path& r) {
       fs::rename(r / "SUB", r / "AWAY");
       fs::rename(r / "OTHER", r / "SUB");
     },
     false},
    {"another directory with the old time took its name",
     [](const fs::path& r) {
       fs::rename(r / "SUB", r / "AWAY");
       fs::rename(r / "OTHER", r / "SUB");
       settle(r / "SUB");
     },
     false},
    // The temporary is no leftover but the file under way: only a reading now names it so.
    {"a file being written there", [](const fs::path&) {}, false},
};

INSTANTIATE_TEST_SUITE_P(Races, ListingCacheRaceTest, ::testing::ValuesIn(kRaces),
                         [](const ::testing::TestParamInfo<Race>& race) {
                           return testkit::test_name_of(race.param.name);
                         });

TEST(ListingCacheTest, ACacheThatKeepsNothingReadsNothingAhead) {
  testkit::TempDir scratch;
  fs::create_directory(scratch.path() / "SUB");
  const HostRoot root(scratch.path(), Resolution::kKernel);
  ListingCache uncached(root, false, nullptr, nullptr, true);
  EXPECT_FALSE(uncached.reads_ahead());
  ASSERT_TRUE(uncached.current("").ok());
  EXPECT_FALSE(uncached.wait_for_ahead("SUB"));
}

// A walk counts the directories it reads alike with and without reading ahead: a listing taken
// ahead was read from the host, not served from what was kept.
TEST(ListingCacheTest, AWalkCountsTheSameReadsAndSeesTheSameTreeEitherWay) {
  if (ListingReader::default_threads() == 0) GTEST_SKIP() << "one processor: nothing is read ahead";
  testkit::TempDir scratch;
  std::vector<std::string> dirs;
  for (int i = 0; i < 6; ++i) {
    const std::string top = "T" + std::to_string(i);
    fs::create_directory(scratch.path() / top);
    dirs.push_back(top);
    for (int j = 0; j < 6; ++j) {
      const std::string sub = top + "/S" + std::to_string(j);
      fs::create_directory(scratch.path() / sub);
      put(scratch.path() / sub / "F.TXT", sub);
      dirs.push_back(sub);
    }
  }
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) settle(scratch.path() / *it);
  settle(scratch.path());
  const HostRoot root(scratch.path(), Resolution::kKernel);
  const auto walk = [&](bool read_ahead, HostDriveCounters& counters) {
    ListingCache cache(root, true, &counters, nullptr, read_ahead);
    std::vector<Seen> tree{seen_in(cache, "")};
    // Depth first; twice, the second time from what is kept.
    for (int round = 0; round < 2; ++round) {
      for (const std::string& dir : dirs) tree.push_back(seen_in(cache, dir));
    }
    return std::make_pair(tree, cache.taken_ahead());
  };
  HostDriveCounters plain_counters;
  HostDriveCounters ahead_counters;
  const auto [plain, none_taken] = walk(false, plain_counters);
  const auto [ahead, taken] = walk(true, ahead_counters);
  EXPECT_EQ(ahead, plain);
  EXPECT_EQ(none_taken, 0u);
  EXPECT_GT(taken, 0u);
  EXPECT_EQ(ahead_counters.directory_reads, plain_counters.directory_reads);
  EXPECT_EQ(plain_counters.directory_reads, dirs.size() + 1);
}

// A directory of thousands of entries, whose status is read on helpers, is seen as a cache that
// reads it on one thread sees it: every entry in its place with its own status and attribute, the
// entries DOS cannot hold left out.
TEST(ListingCacheTest, ALargeDirectoryReadOnHelpersIsSeenAsOneReadAlone) {
  if (ListingReader::default_threads() == 0) GTEST_SKIP() << "one processor: no helpers";
  testkit::TempDir scratch;
  const fs::path dir = scratch.path() / "BIG";
  fs::create_directory(dir);
  for (int i = 0; i < 5000; ++i) {
    const std::string name = (i % 3 == 0 ? "long name " : "F") + std::to_string(i) + ".DAT";
    put(dir / name, std::string(static_cast<size_t>(i % 17), 'x'));
    if (i % 7 == 0) fs::permissions(dir / name, fs::perms::owner_write, fs::perm_options::remove);
    if (i % 11 == 0) {
      const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000 + i * 86400L, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
    }
  }
  for (int i = 0; i < 50; ++i) fs::create_directory(dir / ("SUB" + std::to_string(i)));
  fs::create_symlink("F1.DAT", dir / "inside.lnk");
  fs::create_symlink("/etc/passwd", dir / "outside.lnk");
  ASSERT_EQ(mkfifo((dir / "PIPE").c_str(), 0600), 0);
  settle(dir);
  const HostRoot root(scratch.path(), Resolution::kKernel);
  ListingCache alone(root, true, nullptr, nullptr, false);
  ListingCache helped(root, true, nullptr, nullptr, true);
  const Seen one = seen_in(alone, "BIG");
  EXPECT_EQ(one.entries.size(), 5000u + 50u + 1u);
  EXPECT_EQ(seen_in(helped, "BIG"), one);
}

}  // namespace
}  // namespace dos
