/*
 * Runs the host-directory drive over a real temporary directory and checks it from two sides: what
 * DOS calls on the drive answer, and what the host file system then holds. The fixture builds a
 * fresh tree per test, with the drive's root beside a directory the drive must not reach. Order
 * matters within a test: what is put there before the drive is made is what it finds, what changes
 * later stands for another program at work, and a directory's time is moved back so that a kept
 * listing counts. Tests that lower process limits or change the user do so in a forked child,
 * which reports through its exit code or a pipe.
 */
#include "dos/host/host_drive.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos_time.h"
#include "dos/find_data.h"
#include "dos/host/short_names.h"

namespace dos {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Keeps the listing's own order, so a comparison with ElementsAre checks the sorting as well as
// the names. The handle is dereferenced straight away, so callers pass the listing of a call that
// succeeded.
std::vector<std::string> names_of(const Listing& listing) {
  std::vector<std::string> names;
  for (const DirEntry& e : *listing) names.push_back(e.name);
  return names;
}

// Goes by the string's length and not by a terminator, so a zero byte inside survives: a
// std::string of "0x4\0" with length 4 gives four bytes.
std::vector<uint8_t> bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Gives a test its own tree: base_ holds root, which the drive serves, and outside, whose
// secret.txt must stay unread and unchanged. The helpers that take a relative name go straight to
// the host, past the drive, so they play the other program that changes files and are also the
// witness of what was really written.
class HostDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the six X's, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/host_drive_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    base_ = dir;
    root_ = base_ / "root";
    fs::create_directory(root_);
    fs::create_directory(base_ / "outside");
    // Something real to find one level above the root: a look-up that got out would return this
    // content, where an empty place would only look like a refusal.
    put_at(base_ / "outside" / "secret.txt", "secret");
  }
  void TearDown() override {
    std::error_code ignored;
    // Permissions come back before the removal, since remove_all has to list and change base_, and
    // one test narrows them. The error_code forms keep a failed clean-up from throwing out of
    // TearDown.
    fs::permissions(base_, fs::perms::all, fs::perm_options::add, ignored);
    fs::remove_all(base_, ignored);
  }

  // An existing file is cut and rewritten in place, so its inode stays and the directory's time
  // does not move; a new name does move it. Tests use both effects. The stream is a temporary, so
  // the content is flushed and closed by the end of the statement, before the drive looks.
  static void put_at(const fs::path& p, const std::string& content) {
    std::ofstream(p, std::ios::binary) << content;
  }
  void put(const std::string& rel, const std::string& content = "x") const {
    put_at(root_ / rel, content);
  }
  // A missing file reads as "", just like an empty one, so tests that need the difference ask
  // fs::exists too.
  std::string get(const std::string& rel) const {
    std::ifstream in(root_ / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Moves a directory's time an hour back, so a listing of it counts as settled.
  void settle(const std::string& rel = "") const {
    // The access time is left alone and the modification time goes 3600 seconds back. Call it
    // after the last change to the directory, since making or removing an entry sets the time to
    // now again; after filling a subdirectory both it and the root want settling.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root_ / rel).c_str(), times, 0), 0);
  }
  // Tries an attribute on the file system that holds the tree, because support depends on that
  // file system. The probe lies in base_ and not in root_, so it cannot turn up in a listing under
  // test.
  bool has_xattrs() const {
    const fs::path probe = base_ / "xattr_probe";
    put_at(probe, "");
    return setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  }
  std::string xattr(const std::string& rel) const {
    char value[256];
    const ssize_t n = getxattr((root_ / rel).c_str(), "user.DOSATTRIB", value, sizeof value);
    return n < 0 ? "<none>" : std::string(value, static_cast<size_t>(n));
  }
  void set_xattr(const std::string& rel, const std::vector<uint8_t>& value) const {
    ASSERT_EQ(setxattr((root_ / rel).c_str(), "user.DOSATTRIB", value.data(), value.size(), 0), 0);
  }

  // Makes a new drive over the same root at each call. A second one starts with nothing kept, so
  // tests use it as a later run that reads the directory afresh. Counters are declared before the
  // drive in a test, so that they are destroyed after it.
  std::unique_ptr<Drive> drive(HostDriveCounters* counters = nullptr) const {
    return make_host_drive(root_, counters);
  }

  // Turns a failed open into text such as "<error 53>", so that one comparison covers both the
  // open and the content.
  std::string read_all(Drive& d, const DrivePath& path) const {
    Result<std::unique_ptr<DriveFile>> file = d.open(path, OpenMode::kRead);
    if (!file) return "<error " + std::to_string(error_number(file.error())) + ">";
    std::string out;
    std::vector<uint8_t> chunk(4096);
    for (;;) {
      Result<uint32_t> n = (*file)->read(chunk);
      // Zero bytes is the end of the file. A read error ends the loop as well and shows as content
      // that is too short.
      if (!n || *n == 0) break;
      out.append(chunk.begin(), chunk.begin() + *n);
    }
    EXPECT_TRUE((*file)->close().ok());
    return out;
  }
  // Creates, writes once and closes, and returns the first error on the way. The close belongs to
  // the result: only then does a created file get its name, so a caller that checks this status
  // knows that the file is in place.
  Status write_file(Drive& d, const DrivePath& path, const std::string& content,
                    uint8_t attribute = kAttrArchive) const {
    Result<std::unique_ptr<DriveFile>> file = d.create(path, attribute);
    if (!file) return file.error();
    const std::vector<uint8_t> data = bytes(content);
    Result<uint32_t> n = (*file)->write(data);
    if (!n) return n.error();
    return (*file)->close();
  }

  fs::path base_;
  // The one directory the drive is given; base_ above it counts as outside.
  fs::path root_;
};

// Names and aliases

// What one DOS operation checked against the host holds for that operation only: a file changed
// outside between two operations shows changed in the second, and outside operations every call
// looks afresh.
TEST_F(HostDriveTest, ACheckMadeInOneDosOperationIsNotCarriedIntoTheNext) {
  put("A.TXT", "1");
  // Lets the listing count as unchanged, so that there really is something kept which the next
  // operation could wrongly reuse.
  settle();
  auto d = drive();
  // Gives -1 for an error, so a missing entry cannot pass for one of size 0.
  const auto size_of = [&](const DrivePath& path) -> int64_t {
    Result<DirEntry> entry = d->stat(path);
    return entry ? entry->size : -1;
  };
  // Two looks in one operation may share a single check of the host, and they have to agree.
  d->begin_operation();
  EXPECT_EQ(size_of({"A.TXT"}), 1);
  EXPECT_EQ(size_of({"A.TXT"}), 1);
  d->end_operation();
  put("A.TXT", "12345");  // in place: the directory's time does not move
  d->begin_operation();
  EXPECT_EQ(size_of({"A.TXT"}), 5);
  d->end_operation();
  put("B.TXT", "22");  // a new entry
  d->begin_operation();
  Result<Listing> listing = d->list({});
  ASSERT_TRUE(listing);
  EXPECT_THAT(names_of(*listing), ElementsAre("A.TXT", "B.TXT"));
  d->end_operation();
  // No operation is open here, so nothing may be carried from one call to the next: two rewrites
  // in place, three bytes and then seven, must each show at once.
  put("A.TXT", "123");
  EXPECT_EQ(size_of({"A.TXT"}), 3);
  put("A.TXT", "1234567");
  EXPECT_EQ(size_of({"A.TXT"}), 7);
}

TEST_F(HostDriveTest, NamesAreUpperCaseShortNamesOrAliases) {
  // readme.txt and README.TXT both come to the DOS name README.TXT. The one already spelled that
  // way keeps it and the other is shown under its hashed alias, which the reads further down
  // check.
  const char* host[] = {"readme.txt",     "README.TXT", "long file name.text",
                        "archive.tar.gz", "a+b.txt",    "Makefile",
                        ".profile",       "x.y.z",      "caf\xC3\xA9.txt"};
  // The content is the file's own host name, so reading through a DOS name tells which host file
  // was reached.
  for (const char* name : host) put(name, name);
  auto d = drive();
  Result<Listing> listing = d->list({});
  ASSERT_TRUE(listing.ok());
  std::set<std::string> seen;
  for (const DirEntry& e : **listing) {
    EXPECT_TRUE(is_valid_dos_name(e.name)) << e.name;
    EXPECT_EQ(e.name, upper_case(e.name));
    seen.insert(e.name);
  }
  // A set drops duplicates, so nine distinct names from nine files means that no two entries share
  // a DOS name.
  EXPECT_EQ(seen.size(), std::size(host)) << "every host entry stays reachable";
  // Each one opens to its own content under its DOS name.
  const std::vector<std::string> host_names(std::begin(host), std::end(host));
  // Applies the naming rule to the bare host names, with result i belonging to name i. The drive
  // has to reach the same answer from the directory itself.
  const std::vector<std::string> dos_names = assign_short_names(host_names);
  for (size_t i = 0; i < host_names.size(); ++i) {
    EXPECT_EQ(read_all(*d, {dos_names[i]}), host_names[i]) << dos_names[i];
  }
  EXPECT_EQ(read_all(*d, {"README.TXT"}), "README.TXT");
  EXPECT_EQ(read_all(*d, {hashed_alias("readme.txt", 0)}), "readme.txt");
  EXPECT_EQ(read_all(*d, {"MAKEFILE"}), "Makefile");
  // The shape of an alias: LO from the start of the name, four hex digits, ~1, and the extension
  // .text cut to TEX.
  EXPECT_TRUE(std::regex_match(hashed_alias("long file name.text", 0),
                               std::regex("LO[0-9A-F]{4}~1\\.TEX")));
  EXPECT_EQ(read_all(*d, {hashed_alias("long file name.text", 0)}), "long file name.text");
  EXPECT_EQ(read_all(*d, {hashed_alias("archive.tar.gz", 0)}), "archive.tar.gz");
  EXPECT_EQ(read_all(*d, {hashed_alias("x.y.z", 0)}), "x.y.z");
}

TEST_F(HostDriveTest, FindOrderIsSortedByDosName) {
  // Put in unsorted on purpose. A.TXT comes before A1.TXT because "." (2Eh) sorts below "1" (31h),
  // B comes before BETA.C as the shorter name, and the directory takes its place among the files.
  for (const char* name : {"zeta.txt", "Alpha", "beta.c", "a.txt", "A1.TXT", "b"}) put(name);
  fs::create_directory(root_ / "middle");
  auto d = drive();
  EXPECT_THAT(names_of(*d->list({})),
              ElementsAre("A.TXT", "A1.TXT", "ALPHA", "B", "BETA.C", "MIDDLE", "ZETA.TXT"));
}

TEST_F(HostDriveTest, AliasesDependOnTheHostNameAlone) {
  put("first long name.txt");
  put("second long name.txt");
  // This drive is gone after the statement, so the aliases found later cannot have been
  // remembered; they have to be worked out again from the host names.
  std::vector<std::string> before = names_of(*drive()->list({}));
  // More names, among them some that sort before and between: the old aliases stay.
  put("a new long name.txt");
  put("first long name 2.txt");
  // Differs from an earlier name in case alone and still needs an alias of its own: two names
  // before and three now make the five entries expected below.
  put("FIRST LONG NAME.TXT");
  std::vector<std::string> after = names_of(*drive()->list({}));
  for (const std::string& name : before) {
    EXPECT_NE(std::find(after.begin(), after.end(), name), after.end()) << name;
  }
  EXPECT_EQ(after.size(), 5u);
}

TEST_F(HostDriveTest, NamesMadeThroughTheDriveLeaveTheAliases) {
  put("some long name.txt", "1");
  put("Another Long Name.doc", "2");
  put("readme.txt", "3");
  auto d = drive();
  const std::vector<std::string> before = names_of(*d->list({}));
  // AN0000~1.DOC has the shape of an alias for Another Long Name.doc, and SO is how the alias of
  // some long name.txt begins. Names DOS makes this close to the aliases must not push them aside.
  ASSERT_TRUE(write_file(*d, {"AN0000~1.DOC"}, "new").ok());
  ASSERT_TRUE(d->make_directory({"SO"}).ok());
  // This comes from the drive that made the two entries, so it shows that taking them into its
  // listing left the other names alone.
  std::vector<std::string> after = names_of(*d->list({}));
  for (const std::string& name : before) {
    EXPECT_NE(std::find(after.begin(), after.end(), name), after.end()) << name;
  }
  // And a later run, reading the directory afresh, sees the same names.
  EXPECT_EQ(names_of(*drive()->list({})), after);
  EXPECT_EQ(read_all(*drive(), {hashed_alias("some long name.txt", 0)}), "1");
}

TEST_F(HostDriveTest, LookUpsIgnoreCase) {
  put("Notes.Txt", "notes");
  fs::create_directory(root_ / "Sub");
  put("Sub/inner.dat", "inner");
  auto d = drive();
  EXPECT_EQ(read_all(*d, {"NOTES.TXT"}), "notes");
  EXPECT_EQ(read_all(*d, {"notes.txt"}), "notes");
  // Case is ignored in the directory part as well as in the last part: Sub/inner.dat on the host
  // is asked for as sub and INNER.DAT.
  EXPECT_EQ(read_all(*d, {"sub", "INNER.DAT"}), "inner");
  EXPECT_TRUE(d->check_directory({"SUB"}).ok());
  EXPECT_EQ(d->stat({"SUB"})->attribute, kAttrDirectory);
}

TEST_F(HostDriveTest, CreateWritesTheEntryThatMatchesInAnyCase) {
  put("Notes.Txt", "old content");
  auto d = drive();
  ASSERT_TRUE(write_file(*d, {"NOTES.TXT"}, "new").ok());
  // The replaced file keeps the spelling it has on the host. Without the match in any case, a
  // second file NOTES.TXT would appear beside the first on a file system that tells case apart.
  EXPECT_EQ(get("Notes.Txt"), "new");
  EXPECT_FALSE(fs::exists(root_ / "NOTES.TXT"));
  ASSERT_TRUE(write_file(*d, {"fresh.txt"}, "fresh").ok());
  EXPECT_EQ(get("FRESH.TXT"), "fresh") << "a new entry takes the name as DOS gives it";
  ASSERT_TRUE(d->make_directory({"newdir"}).ok());
  EXPECT_TRUE(fs::is_directory(root_ / "NEWDIR"));
  EXPECT_THAT(names_of(*d->list({})), ElementsAre("FRESH.TXT", "NEWDIR", "NOTES.TXT"));
}

TEST_F(HostDriveTest, AliasedEntryIsWrittenThroughItsAlias) {
  put("long name here.txt", "old");
  auto d = drive();
  const std::string alias = hashed_alias("long name here.txt", 0);
  ASSERT_TRUE(write_file(*d, {alias}, "new").ok());
  EXPECT_EQ(get("long name here.txt"), "new");
  // The alias is only a way to reach the file and must not become a host name itself.
  EXPECT_EQ(fs::directory_entry(root_ / alias).exists(), false);
}

// Long names

// Host names of the lengths a long-name run meets (1, 13, 14, 26 and 255 characters), of two- and
// three-byte UTF-8, an 8.3 name in lower case, a device name and a name of code page 437 letters.
std::vector<std::string> host_name_table() {
  // Tests pair entry i with result i of assign_short_names, so the order is free but has to be the
  // same on both sides. 251 letters and ".txt" make 255 bytes, the longest name the drive hands to
  // the host.
  return {"a",
          "thirteen char",
          "fourteen chars",
          "twenty six characters.txt",
          std::string(251, 'n') + ".txt",
          "caf\xC3\xA9 menu.txt",
          "\xE6\x97\xA5\xE6\x9C\xAC.txt",
          "readme.txt",
          "con.txt",
          "CAF\xC3\x89ME~1.TXT"};
}

// Leaves the other options at their defaults, so that two drives made with true and false differ
// in keeping listings and in nothing else.
HostDriveOptions options_for(bool cache_listings, NameMode names = NameMode::kLongNames,
                             HostDriveCounters* counters = nullptr) {
  HostDriveOptions options;
  options.cache_listings = cache_listings;
  options.names = names;
  options.counters = counters;
  return options;
}

TEST_F(HostDriveTest, EveryEntryCarriesItsHostNameAsItsLongName) {
  const std::vector<std::string> host = host_name_table();
  for (const std::string& name : host) put(name, name);
  fs::create_directory(root_ / "My Projects");
  settle();
  // Worked out from the names without My Projects, and still right for the drive, since an entry
  // that does not clash leaves the other aliases as they are.
  const std::vector<std::string> dos_names = assign_short_names(host);
  for (const bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "cached" : "uncached");
    HostDriveCounters counters;
    auto d = make_host_drive(root_, options_for(cached, NameMode::kLongNames, &counters));
    Result<Listing> listing = d->list({});
    ASSERT_TRUE(listing.ok());
    std::map<std::string, std::string> long_of;
    for (const DirEntry& e : **listing) long_of[e.name] = e.long_name;
    // The map is keyed by DOS name, so two entries with one name would fall together and make it
    // smaller. Ten files and one directory give eleven.
    ASSERT_EQ(long_of.size(), host.size() + 1);
    for (size_t i = 0; i < host.size(); ++i) {
      EXPECT_EQ(long_of[dos_names[i]], host[i]) << dos_names[i];
      EXPECT_EQ(d->stat({dos_names[i]})->long_name, host[i]);
      // Taken again before each look-up, so the check below says that this one look-up read no
      // directory. The drive without kept listings has to read, and so is not held to it.
      const uint64_t reads = counters.directory_reads;
      Result<DirEntry> found = d->find_long_name({}, host[i]);
      ASSERT_TRUE(found.ok()) << host[i];
      EXPECT_EQ(found->name, dos_names[i]);
      EXPECT_EQ(found->long_name, host[i]);
      EXPECT_EQ(found->size, host[i].size());
      if (cached) {
        EXPECT_EQ(counters.directory_reads, reads) << "no directory read for a look-up";
      }
    }
    EXPECT_EQ(d->find_long_name({}, "My Projects")->attribute, kAttrDirectory);
    // Exact bytes on a host directory; a valid 8.3 name also finds that name in another case.
    EXPECT_EQ(d->find_long_name({}, "README.TXT")->long_name, "readme.txt");
    // "My projects" has a blank and is no 8.3 name, so only the exact bytes would find the
    // directory. The next line asks with C3 A9 where the host has C3 89, the same letter in the
    // other case, and that is no match either.
    EXPECT_EQ(d->find_long_name({}, "My projects").error(), DosError::kFileNotFound);
    EXPECT_EQ(d->find_long_name({}, "CAF\xC3\xA9ME~1.TXT").error(), DosError::kFileNotFound);
    // None of these is the name of a single entry. The directory searched does exist, so the
    // answer is file not found and not path not found.
    for (std::string_view bad : {"", ".", "..", "a/b", "My Projects/x"}) {
      EXPECT_EQ(d->find_long_name({}, bad).error(), DosError::kFileNotFound) << bad;
    }
    EXPECT_EQ(d->find_long_name({"NONE"}, "a").error(), DosError::kPathNotFound);
    // The first DOS name belongs to a file; using it as a directory gives the same error as a
    // directory that is missing.
    EXPECT_EQ(d->find_long_name({dos_names[0]}, "a").error(), DosError::kPathNotFound);
  }
}

// The weekly case: names that sort first appear and others go; no other alias moves, in this
// run (the kept listing) or the next (read afresh).
TEST_F(HostDriveTest, NamesComingAndGoingMoveNoOtherAlias) {
  const std::vector<std::string> first = {"receipt 1.pdf", "receipt 2.pdf", "caf\xC3\xA9 menu.txt",
                                          "Quarterly Report 2026.txt", "zz last one"};
  for (const std::string& name : first) put(name, name);
  auto kept = drive();
  std::map<std::string, std::string> alias_of;
  // Keyed by the long name, which is the host name here, so an entry can be followed while other
  // names come and go.
  for (const DirEntry& e : **kept->list({})) alias_of[e.long_name] = e.name;
  put("receipt 0.pdf");
  put("a first one.txt");
  // Takes the four hex digits out of the alias of receipt 1.pdf and puts ~2 after them. This is a
  // neighbour of the alias and not the alias itself, so receipt 1.pdf must stay at ~1.
  put("RE" + alias_of["receipt 1.pdf"].substr(2, 4) + "~2.PDF");  // an 8.3 name, no clash
  fs::remove(root_ / "receipt 2.pdf");
  fs::remove(root_ / "zz last one");
  auto fresh = drive();
  // The first drive has the old listing and must notice the changes made behind it; the second
  // knows nothing of the earlier names. The aliases have to be the same in both.
  for (Drive* d : {kept.get(), fresh.get()}) {
    std::map<std::string, std::string> now;
    for (const DirEntry& e : **d->list({})) now[e.long_name] = e.name;
    // Five names at first, three added and two removed.
    EXPECT_EQ(now.size(), 6u);
    for (const char* name :
         {"receipt 1.pdf", "caf\xC3\xA9 menu.txt", "Quarterly Report 2026.txt"}) {
      EXPECT_EQ(now[name], alias_of[name]) << name;
    }
  }
}

TEST_F(HostDriveTest, ATrueClashMovesTheLaterNameOnly) {
  const std::string alias = hashed_alias("receipt 1.pdf", 0);
  put("receipt 1.pdf", "long");
  // This name is spelled exactly as the alias of receipt 1.pdf. A real 8.3 name goes first, so the
  // long name moves on to attempt 1.
  put(upper_case(alias), "short");  // an 8.3 name equal to the alias keeps it
  put("readme.txt", "lower");
  put("README.TXT", "upper");  // the byte-wise smaller of one 8.3 name in two cases keeps it
  auto d = drive();
  EXPECT_EQ(read_all(*d, {alias}), "short");
  EXPECT_EQ(read_all(*d, {hashed_alias("receipt 1.pdf", 1)}), "long");
  EXPECT_EQ(read_all(*d, {"README.TXT"}), "upper");
  // readme.txt gave up the plain name to README.TXT and falls back to its alias at attempt 0,
  // which nothing else holds.
  EXPECT_EQ(read_all(*d, {hashed_alias("readme.txt", 0)}), "lower");
  EXPECT_EQ(d->find_long_name({}, "receipt 1.pdf")->name, hashed_alias("receipt 1.pdf", 1));
  EXPECT_EQ(d->find_long_name({}, "readme.txt")->name, hashed_alias("readme.txt", 0));
  // Past a long run of clashes the name is still found, and a name made anew takes a free alias.
  for (int attempt = 1; attempt < 9; ++attempt) put(hashed_alias("receipt 1.pdf", attempt), "");
  auto crowded = drive();
  EXPECT_EQ(crowded->find_long_name({}, "receipt 1.pdf")->name, hashed_alias("receipt 1.pdf", 9));
  EXPECT_EQ(read_all(*crowded, {hashed_alias("receipt 1.pdf", 9)}), "long");
  // X.PDF is only the name to fall back on. An entry with this long name exists, so that entry is
  // replaced and X.PDF does not appear.
  Result<std::unique_ptr<DriveFile>> file =
      crowded->create_named({"X.PDF"}, kAttrArchive, "receipt 1.pdf");
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->close().ok());
  EXPECT_EQ(get("receipt 1.pdf"), "") << "the entry of that long name, found past the clashes";
  // Four files at first and eight from the loop; a replacement adds none.
  EXPECT_EQ(crowded->list({}).value()->size(), 12u);
}

TEST_F(HostDriveTest, ANameMadePastALongRunOfClashesIsFoundByItsLongName) {
  // Takes attempts 0 to 8, so the name made below can only be shown at attempt 9.
  for (int attempt = 0; attempt < 9; ++attempt) put(hashed_alias("report 2.doc", attempt), "");
  const std::string far = hashed_alias("report 2.doc", 9);
  for (const bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "cached" : "uncached");
    auto d = make_host_drive(root_, options_for(cached));
    // The first round makes the entry and the second has to find it past the nine clashes and
    // replace it. Were it missed, the listing would grow to eleven instead of staying at ten.
    for (const char* content : {"first", "second"}) {
      SCOPED_TRACE(content);
      Result<std::unique_ptr<DriveFile>> file =
          d->create_named({"X.DOC"}, kAttrArchive, "report 2.doc");
      ASSERT_TRUE(file.ok());
      const std::vector<uint8_t> data = bytes(content);
      ASSERT_TRUE((*file)->write(data).ok());
      ASSERT_TRUE((*file)->close().ok());
      Result<DirEntry> found = d->find_long_name({}, "report 2.doc");
      ASSERT_TRUE(found.ok());
      EXPECT_EQ(found->name, far);
      EXPECT_EQ(read_all(*d, {far}), content);
      EXPECT_EQ(d->list({}).value()->size(), 10u) << "replaced, not doubled";
    }
    // Also brings the directory back to its nine files, which is what the round without kept
    // listings starts from.
    ASSERT_TRUE(d->remove({far}).ok());
    EXPECT_EQ(d->find_long_name({}, "report 2.doc").error(), DosError::kFileNotFound);
    EXPECT_FALSE(fs::exists(root_ / "report 2.doc"));
  }
}

TEST_F(HostDriveTest, DeviceNamesAreReachedThroughAliases) {
  // DOS takes a device name for the device whatever extension follows, so CON.TXT cannot reach a
  // file. These host names would fit 8.3 and still get an alias.
  for (const char* name : {"con.txt", "NUL", "lpt1.log", "Aux.c"}) put(name, name);
  auto d = drive();
  for (const char* name : {"con.txt", "NUL", "lpt1.log", "Aux.c"}) {
    EXPECT_EQ(read_all(*d, {hashed_alias(name, 0)}), name);
  }
}

TEST_F(HostDriveTest, ANamedEntryTakesItsLongNameAsItsHostName) {
  const std::vector<std::string> host = host_name_table();
  for (const bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "cached" : "uncached");
    // Both rounds make the same names, so the second must start empty or it would test replacing
    // instead of making. The drive is made only after the new root exists.
    fs::remove_all(root_);
    fs::create_directory(root_);
    auto d = make_host_drive(root_, options_for(cached));
    for (size_t i = 0; i < host.size(); ++i) {
      Result<std::unique_ptr<DriveFile>> file =
          d->create_named({"NEW" + std::to_string(i) + ".TXT"}, kAttrArchive, host[i]);
      ASSERT_TRUE(file.ok()) << host[i];
      ASSERT_TRUE((*file)->write(bytes(host[i])).ok());
      ASSERT_TRUE((*file)->close().ok());
    }
    ASSERT_TRUE(d->make_directory_named({"PROJECTS"}, "My Projects").ok());
    for (const std::string& name : host) EXPECT_EQ(get(name), name) << "bytes kept as they are";
    EXPECT_TRUE(fs::is_directory(root_ / "My Projects"));
    // Shown under the DOS names the host names have, now and when read afresh.
    std::vector<std::string> all = host;
    all.push_back("My Projects");
    // assign_short_names answers in the order of its input while a listing is sorted by DOS name,
    // hence the sort before comparing.
    std::vector<std::string> expected = assign_short_names(all);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_of(*d->list({})), expected);
    EXPECT_EQ(names_of(*drive()->list({})), expected);
    // A name counts as lost only when the DOS name had to be used in its stead, which happened to
    // none of these.
    EXPECT_EQ(d->lost_names().count, 0u);
  }
}

TEST_F(HostDriveTest, TheEntryKnownByTheLongNameIsReplacedInItsPlace) {
  put("receipt 1.pdf", "old");
  // Not the usual 0644 of a new file, so the check after the close shows that the replacement took
  // over the mode of the file it replaced.
  fs::permissions(root_ / "receipt 1.pdf", fs::perms(0640));
  auto d = drive();
  Result<std::unique_ptr<DriveFile>> file =
      d->create_named({"OTHER.PDF"}, kAttrArchive, "receipt 1.pdf");
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->write(bytes("new")).ok());
  EXPECT_EQ(get("receipt 1.pdf"), "old") << "written under a temporary until it is complete";
  // While the new content is still being written, DOS already finds the entry, and under the alias
  // of its long name rather than as OTHER.PDF.
  const Result<DirEntry> pending = d->find_long_name({}, "receipt 1.pdf");
  ASSERT_TRUE(pending.ok());
  EXPECT_EQ(pending->name, hashed_alias("receipt 1.pdf", 0));
  // Neither OTHER.PDF nor the temporary may appear as an entry of its own while the file is open.
  for (const DirEntry& e : **d->list({})) EXPECT_EQ(e.long_name, "receipt 1.pdf");
  ASSERT_TRUE((*file)->close().ok());
  EXPECT_EQ(get("receipt 1.pdf"), "new");
  EXPECT_EQ(fs::status(root_ / "receipt 1.pdf").permissions(), fs::perms(0640));
  EXPECT_THAT(names_of(*d->list({})), ElementsAre(hashed_alias("receipt 1.pdf", 0)));
  // A name held by what DOS cannot hold is refused, not replaced.
  ASSERT_EQ(mkfifo((root_ / "a pipe").c_str(), 0644), 0);
  EXPECT_EQ(d->create_named({"PIPE"}, kAttrArchive, "a pipe").error(), DosError::kAccessDenied);
  EXPECT_EQ(d->make_directory_named({"PIPE"}, "a pipe").error(), DosError::kAccessDenied);
}

TEST_F(HostDriveTest, AFileThatCannotTakeItsNameFailsItsClose) {
  auto d = drive();
  // The tree carries over from the first round to the second: with a long name the close fails on
  // that name, without one it fails on the DOS name.
  for (const char* long_name : {"receipt 1.pdf", ""}) {
    SCOPED_TRACE(long_name);
    Result<std::unique_ptr<DriveFile>> file = d->create_named({"NEW.PDF"}, kAttrArchive, long_name);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE((*file)->write(bytes("copy")).ok());
    // Something else takes the name meanwhile, which a file cannot be renamed over.
    const std::string host_name = *long_name != '\0' ? long_name : "NEW.PDF";
    // rename cannot put a file over a directory, so the step that gives the finished file its name
    // has to fail.
    fs::create_directory(root_ / host_name);
    EXPECT_EQ((*file)->close().error(), DosError::kAccessDenied) << "never a success";
    EXPECT_TRUE(fs::is_directory(root_ / host_name));
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(root_)) {
      ++entries;
      EXPECT_TRUE(entry.is_directory()) << entry.path() << ": the temporary is gone";
    }
    // Only the directories that block the names remain: one after the first round, two after the
    // second.
    EXPECT_EQ(entries, *long_name != '\0' ? 1u : 2u);
  }
}

TEST_F(HostDriveTest, DosNamesWithCodePageBytesNameUtf8HostNames) {
  auto d = drive();
  // 90h is the capital E with acute in code page 437, and C3 89 is the same letter in UTF-8, so
  // the DOS name 90 54 90 becomes a host name of five bytes.
  ASSERT_TRUE(d->make_directory({"\x90T\x90"}).ok());
  ASSERT_TRUE(write_file(*d, {"\x90T\x90", "CAF\x90ME~1.TXT"}, "menu").ok());
  EXPECT_EQ(get("\xC3\x89T\xC3\x89/CAF\xC3\x89ME~1.TXT"), "menu");
  // Read afresh: the same DOS names, and the names restored from a stick are reached.
  put("\xC3\x89T\xC3\x89/\xC3\xA9t\xC3\xA9.txt", "summer");
  auto fresh = drive();
  EXPECT_THAT(names_of(*fresh->list({})), ElementsAre("\x90T\x90"));
  EXPECT_EQ(read_all(*fresh, {"\x90T\x90", "CAF\x90ME~1.TXT"}), "menu");
  EXPECT_EQ(read_all(*fresh, {"\x90T\x90", "\x82T\x82.TXT"}), "summer");
  EXPECT_EQ(fresh->stat({"\x90T\x90"})->long_name, "\xC3\x89T\xC3\x89");
}

TEST_F(HostDriveTest, ALongNameTheHostCannotTakeGivesTheDosNameAndIsLost) {
  const std::string too_long(256, 'x');
  // The length is given, so the zero byte stays in the name. Passed on as a C string, the name
  // would end after "x".
  const std::string with_nul("x\0y", 3);
  // One row for each reason a name cannot go to the host. The last has the form of the drive's
  // temporaries: a file with that name would be hidden from DOS and removed as a leftover.
  const std::string cannot[] = {"a/b", with_nul, ".", "..", too_long, ".trasko-part.1.2"};
  auto d = drive();
  for (size_t i = 0; i < std::size(cannot); ++i) {
    const std::string dos_name = "LOST" + std::to_string(i) + ".TXT";
    Result<std::unique_ptr<DriveFile>> file = d->create_named({dos_name}, kAttrArchive, cannot[i]);
    ASSERT_TRUE(file.ok()) << i;
    ASSERT_TRUE((*file)->close().ok());
    // Losing the long name is no error. The file is made and closed as usual, under its DOS name.
    EXPECT_TRUE(fs::exists(root_ / dos_name)) << i;
  }
  ASSERT_TRUE(d->make_directory_named({"LOSTDIR"}, "x/y").ok());
  EXPECT_TRUE(fs::is_directory(root_ / "LOSTDIR"));
  // Six files and one directory. Only the first lost name is checked by its text, and it stays
  // "a/b" whatever is lost after it.
  EXPECT_EQ(d->lost_names().count, std::size(cannot) + 1);
  EXPECT_EQ(d->lost_names().first, "a/b");
  EXPECT_EQ(d->list({}).value()->size(), std::size(cannot) + 1);
}

TEST_F(HostDriveTest, StrictDosShowsNoLongNamesAndMakesNone) {
  put("receipt 1.pdf", "r");
  put("readme.txt", "m");
  auto d = make_host_drive(root_, options_for(true, NameMode::kStrictDos));
  for (const DirEntry& e : **d->list({})) EXPECT_EQ(e.long_name, "") << e.name;
  EXPECT_EQ(d->stat({hashed_alias("receipt 1.pdf", 0)})->long_name, "") << "the same aliases";
  // With long names kept, both of these would be found. Here even readme.txt, whose DOS form is an
  // ordinary 8.3 name, has no long name to be found by.
  EXPECT_EQ(d->find_long_name({}, "receipt 1.pdf").error(), DosError::kFileNotFound);
  EXPECT_EQ(d->find_long_name({}, "readme.txt").error(), DosError::kFileNotFound);
  EXPECT_EQ(d->find_long_name({"NONE"}, "x").error(), DosError::kPathNotFound);
  Result<std::unique_ptr<DriveFile>> file = d->create_named({"new.txt"}, kAttrArchive, "a new one");
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->close().ok());
  ASSERT_TRUE(d->make_directory_named({"dir"}, "My Projects").ok());
  EXPECT_TRUE(fs::exists(root_ / "NEW.TXT"));
  EXPECT_TRUE(fs::is_directory(root_ / "DIR"));
  // In this mode long names are not wanted at all, so dropping one is no loss and is not counted.
  EXPECT_EQ(d->lost_names().count, 0u);
}

// Confinement

TEST_F(HostDriveTest, NothingOutsideTheRootIsReached) {
  fs::create_directory_symlink("/etc", root_ / "etc");
  fs::create_symlink("/etc/passwd", root_ / "passwd");
  fs::create_symlink(base_ / "outside" / "secret.txt", root_ / "secret.txt");
  // A relative link out of the root, beside the absolute ones: both ways out have to be closed.
  fs::create_symlink("../outside/secret.txt", root_ / "rel.txt");
  fs::create_directory_symlink(base_ / "outside", root_ / "out");
  fs::create_directory(root_ / "inner");
  put("inner/real.txt", "real");
  // This link stays inside the root and is refused as well, because a link to a directory is not
  // followed wherever it leads.
  fs::create_directory_symlink("inner", root_ / "loop");
  fs::create_symlink("inner/real.txt", root_ / "link.txt");
  fs::create_symlink("missing.txt", root_ / "dangling.txt");
  // Opening a pipe for reading waits for a writer, so a drive that opened entries without looking
  // at their kind would hang here.
  ASSERT_EQ(mkfifo((root_ / "fifo").c_str(), 0644), 0);
  auto d = drive();
  EXPECT_THAT(names_of(*d->list({})), ElementsAre("INNER", "LINK.TXT"));
  // The host names are in lower case, so the upper-case DOS names find nothing at all. A link
  // spelled exactly as the DOS name is a different case: it holds the name and gives access
  // denied, which the next tests check.
  const DrivePath absent[] = {
      {"ETC", "PASSWD"},     {"PASSWD"},           {"SECRET.TXT"},   {"REL.TXT"},
      {"OUT", "SECRET.TXT"}, {"LOOP", "REAL.TXT"}, {"DANGLING.TXT"}, {"FIFO"}};
  for (const DrivePath& path : absent) {
    EXPECT_FALSE(d->open(path, OpenMode::kRead).ok()) << path.back();
    EXPECT_FALSE(d->stat(path).ok()) << path.back();
    EXPECT_EQ(d->file_identity(path), "") << path.back();
  }
  EXPECT_EQ(d->check_directory({"ETC"}).error(), DosError::kPathNotFound);
  EXPECT_EQ(d->list({"OUT"}).error(), DosError::kPathNotFound);
  // A link to a file inside the root is that file.
  EXPECT_EQ(read_all(*d, {"LINK.TXT"}), "real");
  // The link and its target give one identity, so a comparison of identities sees one file under
  // two names.
  EXPECT_EQ(d->file_identity({"LINK.TXT"}), d->file_identity({"INNER", "REAL.TXT"}));
}

TEST_F(HostDriveTest, WritesNeverFollowALinkOut) {
  // Links under the very names DOS would create: absent, and never written through.
  fs::create_symlink(base_ / "outside" / "made.txt", root_ / "MADE.TXT");
  fs::create_symlink(base_ / "outside" / "secret.txt", root_ / "SECRET.TXT");
  fs::create_symlink(base_ / "outside" / "secret.txt", root_ / "other.txt");
  auto d = drive();
  EXPECT_EQ(d->create({"MADE.TXT"}, kAttrArchive).error(), DosError::kAccessDenied);
  EXPECT_EQ(d->create({"SECRET.TXT"}, kAttrArchive).error(), DosError::kAccessDenied);
  // Making a directory meets the same held name and is refused like a file.
  EXPECT_EQ(d->make_directory({"MADE.TXT"}).error(), DosError::kAccessDenied);
  // The name is held by something DOS cannot write: access denied for that one file.
  EXPECT_EQ(d->remove({"SECRET.TXT"}).error(), DosError::kAccessDenied);
  EXPECT_EQ(d->set_attributes({"SECRET.TXT"}, kAttrHidden).error(), DosError::kAccessDenied);
  // A link in another case hides nothing: the new file is made inside the root.
  ASSERT_TRUE(write_file(*d, {"OTHER.TXT"}, "inside").ok());
  EXPECT_EQ(get("OTHER.TXT"), "inside");
  // The new file took the DOS spelling, and the link in lower case lies beside it untouched.
  EXPECT_TRUE(fs::is_symlink(root_ / "other.txt"));
  EXPECT_FALSE(fs::exists(base_ / "outside" / "made.txt"));
  // Read straight from the host, since the drive itself has no way to this file.
  std::ifstream in(base_ / "outside" / "secret.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "secret");
}

// A pipe or a link out under a long name holds that name as under an 8.3 name: the copy that
// carries the name finds a read-only file there, never nothing (which would have it written).
TEST_F(HostDriveTest, AnEntryDosCannotHoldHoldsItsLongNameToo) {
  ASSERT_EQ(mkfifo((root_ / "my pipe.txt").c_str(), 0644), 0);
  // lower.txt is a valid 8.3 name in lower case. Asked for by its exact bytes as a long name, the
  // link is found as a held entry, though DOS look-ups by LOWER.TXT are another matter.
  fs::create_symlink(base_ / "outside" / "secret.txt", root_ / "lower.txt");
  put("plain.txt", "x");
  for (const bool cached : {true, false}) {
    HostDriveOptions options;
    options.cache_listings = cached;
    auto d = make_host_drive(root_, options);
    for (const char* name : {"my pipe.txt", "lower.txt"}) {
      Result<DirEntry> held = d->find_long_name({}, name);
      ASSERT_TRUE(held) << name << (cached ? " cached" : " plain");
      EXPECT_NE(held->attribute & kAttrReadOnly, 0) << name;
      EXPECT_EQ(held->long_name, name);
    }
    EXPECT_EQ(d->find_long_name({}, "nothing here.txt").error(), DosError::kFileNotFound);
    // The counterpart: an ordinary file found the same way must not come back read-only, or the
    // checks above would prove nothing.
    EXPECT_EQ(d->find_long_name({}, "plain.txt")->attribute & kAttrReadOnly, 0);
  }
  std::ifstream in(base_ / "outside" / "secret.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "secret");
}

TEST_F(HostDriveTest, ComponentsThatAreNoDosNamesAreRefused) {
  fs::create_directory(root_ / "sub");
  put("sub/a.txt");
  auto d = drive();
  // The row with a zero byte matters because the host's calls take C strings: cut at that byte,
  // the name would be A.TXT, which exists. In the row with SUB, "..", SUB the path would lead back
  // to a real directory if the dots were followed.
  const DrivePath bad[] = {{".."},
                           {"."},
                           {"..", "SECRET.TXT"},
                           {"SUB", "..", "SUB"},
                           {""},
                           {"A/B"},
                           {"SUB", "."},
                           {"A*"},
                           {"A B"},
                           {"TOOLONGNAME"},
                           {"SUB", std::string("A.TXT\0X", 7)},
                           {"SUB", ""}};
  for (const DrivePath& path : bad) {
    // Only the failure is checked in this loop, as the error depends on whether the bad part is
    // the last one or stands for a directory on the way.
    EXPECT_FALSE(d->open(path, OpenMode::kRead).ok());
    EXPECT_FALSE(d->list(path).ok());
    EXPECT_FALSE(d->create(path, kAttrArchive).ok());
    EXPECT_FALSE(d->make_directory(path).ok());
  }
  EXPECT_EQ(d->list({".."}).error(), DosError::kPathNotFound);
  EXPECT_EQ(d->open({"..", "OUTSIDE", "SECRET.TXT"}, OpenMode::kRead).error(),
            DosError::kPathNotFound);
  // The loop also tried to create files and directories under these names; the two listings show
  // that nothing was made.
  EXPECT_THAT(names_of(*d->list({})), ElementsAre("SUB"));
  EXPECT_THAT(names_of(*d->list({"SUB"})), ElementsAre("A.TXT"));
}

// Attributes

TEST_F(HostDriveTest, Mode0444IsReadOnlyEvenForRoot) {
  put("locked.txt", "keep");
  // The kernel lets root write to such a file all the same, so under root the refusals below can
  // only come from the drive's own check.
  fs::permissions(root_ / "locked.txt", fs::perms(0444));
  auto d = drive();
  EXPECT_EQ(d->stat({"LOCKED.TXT"})->attribute, kAttrReadOnly | kAttrArchive);
  EXPECT_EQ(d->open({"LOCKED.TXT"}, OpenMode::kWrite).error(), DosError::kAccessDenied);
  EXPECT_EQ(d->open({"LOCKED.TXT"}, OpenMode::kReadWrite).error(), DosError::kAccessDenied);
  EXPECT_EQ(d->create({"LOCKED.TXT"}, kAttrArchive).error(), DosError::kAccessDenied);
  EXPECT_EQ(d->remove({"LOCKED.TXT"}).error(), DosError::kAccessDenied);
  EXPECT_EQ(read_all(*d, {"LOCKED.TXT"}), "keep");
  EXPECT_EQ(get("locked.txt"), "keep");
  // Clearing read-only gives the owner write permission back.
  ASSERT_TRUE(d->set_attributes({"LOCKED.TXT"}, kAttrArchive).ok());
  EXPECT_NE(fs::status(root_ / "locked.txt").permissions() & fs::perms::owner_write,
            fs::perms::none);
  EXPECT_TRUE(write_file(*d, {"LOCKED.TXT"}, "changed").ok());
  // Setting it takes every write permission away.
  ASSERT_TRUE(d->set_attributes({"LOCKED.TXT"}, kAttrReadOnly).ok());
  // Checks the write bits of owner, group and others together. Taking only the owner's would
  // already show as read-only in DOS, but would leave the file open to the others.
  EXPECT_EQ(fs::status(root_ / "locked.txt").permissions() &
                (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
            fs::perms::none);
  EXPECT_EQ(d->stat({"LOCKED.TXT"})->attribute & kAttrReadOnly, kAttrReadOnly);
}

TEST_F(HostDriveTest, CreateWithReadOnlyKeepsTheHandleWritable) {
  auto d = drive();
  // The data is written after the create gave the file its read-only bit, and that has to work on
  // the handle the create returned. The bit counts from the next open, as the last check shows.
  ASSERT_TRUE(write_file(*d, {"RO.TXT"}, "data", kAttrReadOnly | kAttrArchive).ok());
  EXPECT_EQ(get("RO.TXT"), "data");
  EXPECT_EQ(d->stat({"RO.TXT"})->attribute, kAttrReadOnly | kAttrArchive);
  EXPECT_EQ(d->open({"RO.TXT"}, OpenMode::kWrite).error(), DosError::kAccessDenied);
}

TEST_F(HostDriveTest, AttributesWithoutDosAttribFollowTheName) {
  put("plain.txt");
  put(".hidden");
  fs::create_directory(root_ / "dir");
  fs::create_directory(root_ / ".git");
  auto d = drive();
  EXPECT_EQ(d->stat({"PLAIN.TXT"})->attribute, kAttrArchive);
  EXPECT_EQ(d->stat({"DIR"})->attribute, kAttrDirectory);
  // The leading dot alone makes an entry hidden while no attribute is stored. A file also gets the
  // archive bit by default, a directory does not.
  EXPECT_EQ(d->stat({hashed_alias(".hidden", 0)})->attribute, kAttrArchive | kAttrHidden);
  EXPECT_EQ(d->stat({hashed_alias(".git", 0)})->attribute, kAttrDirectory | kAttrHidden);
}

TEST_F(HostDriveTest, AnAttributeChangedOutsideIsSeenByTheNextLookUp) {
  if (!has_xattrs()) GTEST_SKIP() << "no extended attributes here";
  // One change made behind the drive, and what the next look-up must then show. The function gets
  // the host path.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    uint8_t attribute;
  };
  // A change of mode or of a stored attribute leaves both the directory's time and the file's
  // modification time as they were, so only a fresh look at the file itself brings it out.
  const std::vector<Case> cases = {
      {"stored attribute set",
       [](const fs::path& p) { ASSERT_EQ(setxattr(p.c_str(), "user.DOSATTRIB", "0x6", 3, 0), 0); },
       kAttrHidden | kAttrSystem},
      {"stored attribute removed",
       [](const fs::path& p) { ASSERT_EQ(removexattr(p.c_str(), "user.DOSATTRIB"), 0); },
       kAttrArchive},
      {"write permission taken",
       [](const fs::path& p) {
         // The stored 0x22 stays as it is, so hidden and archive remain, and read-only is added
         // from the mode.
         fs::permissions(p, fs::perms::owner_write, fs::perm_options::remove);
       },
       kAttrHidden | kAttrArchive | kAttrReadOnly},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("a.txt");
    fs::permissions(root_ / "a.txt", fs::perms::owner_write, fs::perm_options::add);
    // The text 0x22: hidden (02h) and archive (20h).
    set_xattr("a.txt", {'0', 'x', '2', '2'});
    // Long enough after the file's last change that the drive may keep what it read.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    auto d = drive();
    ASSERT_EQ(d->stat({"A.TXT"})->attribute, kAttrHidden | kAttrArchive);
    // Asked twice, since the second look may be answered from what the first one kept. That is the
    // state in which an outside change could be missed.
    ASSERT_EQ(d->stat({"A.TXT"})->attribute, kAttrHidden | kAttrArchive);
    c.change(root_ / "a.txt");
    EXPECT_EQ(d->stat({"A.TXT"})->attribute, c.attribute);
    // Gives back what the last change took, so the cases can stand in another order.
    fs::permissions(root_ / "a.txt", fs::perms::owner_write, fs::perm_options::add);
  }
}

TEST_F(HostDriveTest, DosAttribIsReadInBothForms) {
  if (!has_xattrs()) GTEST_SKIP() << "no extended attributes here";
  struct Case {
    const char* name;
    std::vector<uint8_t> value;
    uint8_t attribute;
  };
  // Samba's binary form: hex string, version 3, the discriminant, flags and attribute words.
  std::vector<uint8_t> samba = {'0', 'x', '2',  '6', 0, 0, 3,    0, 3, 0,
                                0,   0,   0x11, 0,   0, 0, 0x26, 0, 0, 0};
  samba.resize(samba.size() + 24, 0);
  const std::vector<uint8_t> samba_v4 = {'0', 'x', '2', 0, 4, 0, 0, 0, 4, 0,
                                         0,   0,   1,   0, 0, 0, 2, 0, 0, 0};
  // Text values are sums of the DOS bits: 0x22 is hidden 02h and archive 20h, 0x6 is hidden and
  // system 04h. "0x0" means no bits at all and differs from a value that cannot be read, which
  // falls back to the default for a file, archive.
  const Case cases[] = {
      {"text.txt", bytes("0x22"), kAttrHidden | kAttrArchive},
      {"system.sys", bytes("0x6"), kAttrHidden | kAttrSystem},
      {"none.txt", bytes("0x0"), 0},
      {"ended.txt", bytes(std::string("0x4\0", 4)), kAttrSystem},
      {"samba.txt", samba, kAttrHidden | kAttrSystem | kAttrArchive},
      {"samba4.txt", samba_v4, kAttrHidden},
      {"ro.txt", bytes("0x21"), kAttrArchive},      // no R: the mode has the write bit
      {"dirbit.txt", bytes("0x30"), kAttrArchive},  // a file shows no directory bit
      {"garbage.txt", bytes("nonsense"), kAttrArchive},
  };
  // The attributes are stored before the drive is made, so this checks reading alone. The names
  // are plain 8.3 names without clashes, so their upper-case form is enough to reach them.
  for (const Case& c : cases) {
    put(c.name);
    set_xattr(c.name, c.value);
  }
  auto d = drive();
  for (const Case& c : cases) {
    EXPECT_EQ(d->stat({upper_case(c.name)})->attribute, c.attribute) << c.name;
  }
  fs::create_directory(root_ / "hid");
  // 12h is the directory bit 10h and hidden 02h; a directory may carry its own bit here, where a
  // file with that bit does not show it.
  set_xattr("hid", bytes("0x12"));
  EXPECT_EQ(d->stat({"HID"})->attribute, kAttrDirectory | kAttrHidden);
}

TEST_F(HostDriveTest, DosAttribIsWrittenInTextForm) {
  if (!has_xattrs()) GTEST_SKIP() << "no extended attributes here";
  put("a.txt");
  put("b.txt");
  put("c.txt");
  fs::create_directory(root_ / "dir");
  auto d = drive();
  ASSERT_TRUE(d->set_attributes({"A.TXT"}, kAttrHidden | kAttrArchive).ok());
  EXPECT_EQ(xattr("a.txt"), "0x22");
  // Read-only goes to two places: the mode loses its write bits and the text gets 01h, which with
  // system 04h makes the 0x5 expected below.
  ASSERT_TRUE(d->set_attributes({"B.TXT"}, kAttrReadOnly | kAttrSystem).ok());
  EXPECT_EQ(xattr("b.txt"), "0x5") << "R kept in step with the mode";
  ASSERT_TRUE(d->set_attributes({"C.TXT"}, kAttrArchive).ok());
  EXPECT_EQ(xattr("c.txt"), "<none>") << "the default needs no attribute";
  ASSERT_TRUE(d->set_attributes({"DIR"}, kAttrDirectory | kAttrHidden | kAttrSystem).ok());
  EXPECT_EQ(xattr("dir"), "0x16");
  // The same value as for C.TXT, but A.TXT has a stored 0x22 from above. Writing nothing would
  // leave the old hidden bit in force, so 0x20 is stored.
  ASSERT_TRUE(d->set_attributes({"A.TXT"}, kAttrArchive).ok());
  EXPECT_EQ(xattr("a.txt"), "0x20") << "an existing attribute is brought up to date";

  // set is what the caller asks for and shown what must come back. They differ for a directory,
  // which has its directory bit whether or not it was asked for: 02h comes back as 12h.
  struct Case {
    DrivePath path;
    uint8_t set;
    uint8_t shown;
  };
  // The rows run in order on the same two entries. 27h leaves A.TXT read-only and the next row
  // clears that again, so attributes must be changeable on a file that cannot be written. 00h has
  // to be remembered as no bits, not as the default archive.
  const Case round_trips[] = {
      {{"A.TXT"}, 0x00, 0x00}, {{"A.TXT"}, 0x27, 0x27}, {{"A.TXT"}, 0x02, 0x02},
      {{"A.TXT"}, 0x21, 0x21}, {{"DIR"}, 0x10, 0x10},   {{"DIR"}, 0x02, 0x12},
      {{"DIR"}, 0x34, 0x34},
  };
  for (const Case& c : round_trips) {
    // The value is a uint8_t, which a stream would print as a character, hence int.
    ASSERT_TRUE(d->set_attributes(c.path, c.set).ok()) << int(c.set);
    EXPECT_EQ(d->stat(c.path)->attribute, c.shown) << int(c.set);
    // A new drive knows only what the host stores, so this tells a value really written from one
    // merely remembered.
    EXPECT_EQ(drive()->stat(c.path)->attribute, c.shown) << "read afresh, " << int(c.set);
  }
  EXPECT_EQ(d->set_attributes({"A.TXT"}, kAttrVolumeLabel).error(), DosError::kAccessDenied);
  EXPECT_EQ(d->set_attributes({"A.TXT"}, kAttrDirectory).error(), DosError::kAccessDenied);
  EXPECT_EQ(d->set_attributes({"MISSING"}, kAttrArchive).error(), DosError::kFileNotFound);
}

TEST_F(HostDriveTest, WritingSetsTheArchiveBit) {
  if (!has_xattrs()) GTEST_SKIP() << "no extended attributes here";
  put("backed.txt", "old");
  // A stored 0x0 means that the archive bit has been cleared, as a backup leaves a file. Without
  // it the default would show archive anyway and the test would prove nothing.
  set_xattr("backed.txt", bytes("0x0"));
  put("same.txt", "old");
  set_xattr("same.txt", bytes("0x0"));
  auto d = drive();
  // Opens the existing file for writing instead of creating it, so the bit has to be set on a file
  // written in place.
  auto file = d->open({"BACKED.TXT"}, OpenMode::kWrite);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->write(bytes("new")).ok());
  ASSERT_TRUE((*file)->close().ok());
  EXPECT_EQ(d->stat({"BACKED.TXT"})->attribute, kAttrArchive);
  EXPECT_EQ(read_all(*d, {"SAME.TXT"}), "old");
  // The counterpart: opening and closing for reading must leave the cleared bit alone.
  EXPECT_EQ(d->stat({"SAME.TXT"})->attribute, 0) << "reading changes nothing";
}

// Dates and times

TEST_F(HostDriveTest, StampsRoundTripAndClamp) {
  put("old.txt");
  put("future.txt");
  const struct timespec old_times[2] = {{0, UTIME_OMIT}, {86400 * 365, 0}};  // 1971
  ASSERT_EQ(utimensat(AT_FDCWD, (root_ / "old.txt").c_str(), old_times, 0), 0);
  const struct timespec future[2] = {{0, UTIME_OMIT}, {7258118400, 0}};  // 2200
  ASSERT_EQ(utimensat(AT_FDCWD, (root_ / "future.txt").c_str(), future, 0), 0);
  auto d = drive();
  Result<DirEntry> old_entry = d->stat({"OLD.TXT"});
  // A DOS date starts at 1980, so a time in 1971 is shown as the earliest stamp, and a time in
  // 2200 as the latest, instead of wrapping round into some other year.
  EXPECT_EQ((DosStamp{old_entry->time, old_entry->date}), kEarliestDosStamp);
  Result<DirEntry> future_entry = d->stat({"FUTURE.TXT"});
  EXPECT_EQ((DosStamp{future_entry->time, future_entry->date}), kLatestDosStamp);

  // The last stamp is packed by hand: 10:20:58, as seconds count in twos and 29 stands for 58, on
  // 29 February 2024, as years count from 1980 and 44 stands for 2024. A leap day shows whether
  // the calendar is worked out correctly.
  const DosStamp stamps[] = {kEarliestDosStamp,
                             kLatestDosStamp,
                             {static_cast<uint16_t>(10 << 11 | 20 << 5 | 29),
                              static_cast<uint16_t>(44 << 9 | 2 << 5 | 29)}};
  for (const DosStamp& stamp : stamps) {
    auto file = d->create({"STAMPED.TXT"}, kAttrArchive);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE((*file)->write(bytes("before")).ok());
    ASSERT_TRUE((*file)->set_stamp(stamp.time, stamp.date).ok());
    // This write would move the host's time to now. The stamp set before it has to win, so it must
    // still hold after the close has written out what was held back.
    ASSERT_TRUE((*file)->write(bytes(" and after the stamp")).ok());
    ASSERT_TRUE((*file)->close().ok());
    Result<DirEntry> entry = d->stat({"STAMPED.TXT"});
    EXPECT_EQ((DosStamp{entry->time, entry->date}), stamp);
    // 6 bytes of "before" and 20 of the second text.
    EXPECT_EQ(entry->size, 26u);
    struct stat st {};
    ASSERT_EQ(::stat((root_ / "STAMPED.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, time_from_dos_stamp(stamp)) << "exactly that instant";
    // The fraction of a second has to be zero too: a DOS stamp has none, and one left over from
    // the time of writing would show to host programs that compare exact times.
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
    const Listing listing = *d->list({});
    const auto it = std::find_if(listing->begin(), listing->end(),
                                 [](const DirEntry& e) { return e.name == "STAMPED.TXT"; });
    ASSERT_NE(it, listing->end());
    EXPECT_EQ((DosStamp{it->time, it->date}), stamp) << "the listing follows";
  }
}

// Sizes and space

TEST_F(HostDriveTest, FilesOf4GiBAreListedCappedAndRefused) {
  const fs::path big = root_ / "big.bin";
  put("big.bin", "");
  std::error_code error;
  // Extends the file without writing, so on a file system with sparse files the 4 GiB take up next
  // to no space. Where that fails the test is skipped.
  fs::resize_file(big, 4ull << 30, error);
  if (error) GTEST_SKIP() << "no sparse files here";
  put("edge.bin", "");
  // One byte less than 4 GiB is FFFFFFFFh, the largest size 32 bits hold. Both files are listed
  // with that number, and only the open tells them apart.
  fs::resize_file(root_ / "edge.bin", (4ull << 30) - 1);
  auto d = drive();
  EXPECT_EQ(d->stat({"BIG.BIN"})->size, 0xFFFFFFFFu);
  EXPECT_EQ(d->open({"BIG.BIN"}, OpenMode::kRead).error(), DosError::kAccessDenied);
  EXPECT_EQ(d->stat({"EDGE.BIN"})->size, 0xFFFFFFFFu);
  auto edge = d->open({"EDGE.BIN"}, OpenMode::kRead);
  ASSERT_TRUE(edge.ok());
  // The end of the largest file that can be opened still fits a 32-bit position.
  EXPECT_EQ(*(*edge)->seek(0, SeekOrigin::kEnd), 0xFFFFFFFFu);
  EXPECT_TRUE((*edge)->close().ok());
}

TEST_F(HostDriveTest, FreeSpaceFitsTheDosFields) {
  Result<DiskSpace> space = drive()->free_space();
  ASSERT_TRUE(space.ok());
  EXPECT_EQ(space->bytes_per_sector, 512);
  EXPECT_GE(space->sectors_per_cluster, 1);
  EXPECT_LE(space->sectors_per_cluster, 64);
  EXPECT_GT(space->total_clusters, 0);
  EXPECT_LE(space->free_clusters, space->total_clusters);
  const uint64_t bytes_free =
      uint64_t{space->bytes_per_sector} * space->sectors_per_cluster * space->free_clusters;
  // DOS programs multiply these fields themselves, often in signed 32 bits. With a 16-bit cluster
  // count the most is 512 * 64 * 65,535 = 2,147,450,880, just below 2^31 = 2,147,483,648.
  EXPECT_LT(bytes_free, 1ull << 31);
}

// Listings

TEST_F(HostDriveTest, ALookUpCostsTheSameInSmallAndLargeDirectories) {
  // Two sizes with the same demand, so a cost that grows with the directory shows in the second
  // round.
  for (int count : {10, 1500}) {
    const std::string dir = "d" + std::to_string(count);
    fs::create_directory(root_ / dir);
    for (int i = 0; i < count; ++i) put(dir + "/f" + std::to_string(i) + ".dat");
    // After the last file is in, since each put moved the directory's time. The root needs it too,
    // because making the directory changed it.
    settle(dir);
    settle();
    HostDriveCounters counters;
    auto d = drive(&counters);
    const std::string dos_dir = upper_case(dir);
    ASSERT_EQ(d->list({dos_dir})->get()->size(), static_cast<size_t>(count));
    const uint64_t after_list = counters.directory_reads;
    EXPECT_EQ(after_list, 2u) << "the root and the directory, once each";
    for (int i = 0; i < count; ++i) {
      const std::string name = "F" + std::to_string(i) + ".DAT";
      ASSERT_TRUE(d->stat({dos_dir, name}).ok());
      // A name that is not there must also be answered from the kept listing; reading the
      // directory again to make sure would cost one read per miss.
      ASSERT_EQ(d->stat({dos_dir, "X" + std::to_string(i)}).error(), DosError::kFileNotFound);
    }
    EXPECT_EQ(counters.directory_reads, after_list) << count;
  }
}

// Thousands of entries made, replaced and removed through one kept listing: every name is found
// by its DOS name and its long name as long as it is there, and no longer, whatever the order.
TEST_F(HostDriveTest, AKeptListingFilledAndEmptiedFindsEveryNameItHolds) {
  // Large enough that the kept listing has to grow many times and that removals touch it all over,
  // which a handful of names would not show.
  constexpr int kCount = 3000;
  HostDriveCounters counters;
  auto d = drive(&counters);
  ASSERT_TRUE(d->make_directory({"BIG"}).ok());
  const auto name = [](int i) { return "F" + std::to_string(i) + ".DAT"; };
  for (int i = 0; i < kCount; ++i) ASSERT_TRUE(write_file(*d, {"BIG", name(i)}, "x").ok());
  // Every other one replaced by a longer content, every third removed, from the end.
  for (int i = 0; i < kCount; i += 2) ASSERT_TRUE(write_file(*d, {"BIG", name(i)}, "xy").ok());
  // Runs backwards, so that entries leave in another order than they came in.
  for (int i = kCount - 1; i >= 0; --i) {
    if (i % 3 == 0) {
      ASSERT_TRUE(d->remove({"BIG", name(i)}).ok()) << i;
    }
  }
  // Taken after the changes, so the check at the end covers only the look-ups and the final
  // listing.
  const uint64_t reads = counters.directory_reads;
  for (int i = 0; i < kCount; ++i) {
    Result<DirEntry> entry = d->stat({"BIG", name(i)});
    Result<DirEntry> by_long = d->find_long_name({"BIG"}, name(i));
    // Multiples of three were removed, including those replaced before. Both ways of asking must
    // have forgotten them: an entry left in one index would show here.
    if (i % 3 == 0) {
      EXPECT_EQ(entry.error(), DosError::kFileNotFound) << i;
      EXPECT_EQ(by_long.error(), DosError::kFileNotFound) << i;
      continue;
    }
    ASSERT_TRUE(entry.ok()) << i;
    // Even numbers were replaced by two bytes, odd ones still have their one byte.
    EXPECT_EQ(entry->size, i % 2 == 0 ? 2u : 1u) << i;
    ASSERT_TRUE(by_long.ok()) << i;
    EXPECT_EQ(by_long->name, name(i));
    EXPECT_EQ(by_long->long_name, name(i));
  }
  // Rounds up when dividing by three, as 0 is a multiple too: 3002 / 3 gives 1000 removed, and
  // 2000 remain.
  EXPECT_EQ(d->list({"BIG"}).value()->size(), static_cast<size_t>(kCount - (kCount + 2) / 3));
  EXPECT_EQ(counters.directory_reads, reads) << "all of it from the kept listing";
}

TEST_F(HostDriveTest, ChangesThroughTheDriveKeepTheListing) {
  for (int i = 0; i < 50; ++i) put("f" + std::to_string(i));
  settle();
  HostDriveCounters counters;
  auto d = drive(&counters);
  ASSERT_EQ(d->list({})->get()->size(), 50u);
  ASSERT_TRUE(write_file(*d, {"NEW.TXT"}, "new").ok());
  ASSERT_TRUE(d->make_directory({"NEWDIR"}).ok());
  ASSERT_TRUE(d->remove({"F7"}).ok());
  ASSERT_TRUE(d->set_attributes({"F8"}, kAttrReadOnly).ok());
  const Listing listing = *d->list({});
  // Fifty files, two entries added and one removed.
  EXPECT_EQ(listing->size(), 51u);
  // The one read is that of the first listing. The drive's own changes move the directory's time,
  // so it has to know them as its own; otherwise this listing would need a second read.
  EXPECT_EQ(counters.directory_reads, 1u) << "kept up to date, not read again";
  // Gives the end iterator for a missing name, which is how the removal of F7 is checked.
  const auto find = [&](const std::string& name) {
    return std::find_if(listing->begin(), listing->end(),
                        [&](const DirEntry& e) { return e.name == name; });
  };
  EXPECT_EQ(find("F7"), listing->end());
  EXPECT_EQ(find("NEW.TXT")->size, 3u);
  EXPECT_EQ(find("NEWDIR")->attribute, kAttrDirectory);
  EXPECT_EQ(find("F8")->attribute, kAttrReadOnly);
  // New entries have to go in at their sorted place and not at the end, because the listing's
  // order is the find order DOS sees.
  EXPECT_TRUE(std::is_sorted(listing->begin(), listing->end(),
                             [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; }));
}

TEST_F(HostDriveTest, ADirectoryFilledThroughTheDriveIsNotReadForEveryFile) {
  settle();
  HostDriveCounters counters;
  auto d = drive(&counters);
  ASSERT_TRUE(d->make_directory({"NEW"}).ok());
  // The steps of a copy for each file: look whether the name is free, write, look at the result,
  // set the attributes.
  for (int i = 0; i < 200; ++i) {
    const DrivePath path = {"NEW", "F" + std::to_string(i) + ".DAT"};
    ASSERT_EQ(d->stat(path).error(), DosError::kFileNotFound);
    ASSERT_TRUE(write_file(*d, path, "data").ok());
    ASSERT_EQ(d->stat(path)->size, 4u);
    ASSERT_TRUE(d->set_attributes(path, kAttrArchive).ok());
  }
  EXPECT_EQ(d->list({"NEW"})->get()->size(), 200u);
  // A drive that read the directory again after each change of its own would come to at least 200
  // here.
  EXPECT_LE(counters.directory_reads, 3u) << "the root, the new directory and one look again";
}

TEST_F(HostDriveTest, ADirectoryRenamedOutsideIsFoundAgain) {
  fs::create_directory(root_ / "sub");
  put("sub/a.txt", "abc");
  settle("sub");
  settle();
  auto d = drive();
  ASSERT_EQ(d->stat({"SUB", "A.TXT"})->size, 3u);
  // Only the host's spelling changes and the DOS name stays SUB, so the kept way to the directory
  // leads to a name that is gone. The drive must look at the root again before it gives up.
  fs::rename(root_ / "sub", root_ / "SUB");
  EXPECT_EQ(d->stat({"SUB", "A.TXT"})->size, 3u) << "the way is checked when it leads nowhere";
  fs::remove_all(root_ / "SUB");
  // With the directory really gone the error is path not found, even though a file was asked for.
  EXPECT_EQ(d->stat({"SUB", "A.TXT"}).error(), DosError::kPathNotFound);
  EXPECT_EQ(d->list({"SUB"}).error(), DosError::kPathNotFound);
}

TEST_F(HostDriveTest, AListingReadTooSoonIsReadAgainWithReplacedEntries) {
  put("a.txt", "a");
  put("keep.txt", "k");
  // The directory's time just now: its listing cannot be trusted yet.
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  const struct timespec times[2] = {{0, UTIME_OMIT}, now};
  ASSERT_EQ(utimensat(AT_FDCWD, root_.c_str(), times, 0), 0);
  auto d = drive();
  EXPECT_THAT(names_of(*d->list({})), ElementsAre("A.TXT", "KEEP.TXT"));
  // Changes within the same tick of the host's clock leave the directory's time as it was.
  put_at(base_ / "new_a", "replaced");
  // The new file is finished elsewhere and renamed over the old one, so a.txt gets another inode
  // at once. Keeping the old entry because its name is unchanged would show the old size.
  fs::rename(base_ / "new_a", root_ / "a.txt");
  put("b.txt", "b");
  // Sets the modification time back to the instant the drive saw, so that time gives no hint of
  // the rename or of b.txt.
  ASSERT_EQ(utimensat(AT_FDCWD, root_.c_str(), times, 0), 0);
  const Listing listing = *d->list({});
  ASSERT_THAT(names_of(listing), ElementsAre("A.TXT", "B.TXT", "KEEP.TXT"));
  EXPECT_EQ((*listing)[0].size, 8u) << "a replaced entry is read again";
  EXPECT_EQ((*listing)[2].size, 1u);
}

TEST_F(HostDriveTest, AFileJustClosedIsReadAfreshAfterAnyOtherOperation) {
  settle();
  auto d = drive();
  ASSERT_TRUE(write_file(*d, {"NEW.TXT"}, "abc").ok());
  EXPECT_EQ(d->stat({"NEW.TXT"})->size, 3u);
  // Comes right after the close and a look at the file, when the drive may still hold on to what
  // it just wrote; the change has to reach the host's mode and the next look-up alike.
  ASSERT_TRUE(d->set_attributes({"NEW.TXT"}, kAttrArchive | kAttrReadOnly).ok());
  EXPECT_EQ(d->stat({"NEW.TXT"})->attribute, kAttrArchive | kAttrReadOnly);
  EXPECT_EQ(fs::status(root_ / "NEW.TXT").permissions() & fs::perms::owner_write, fs::perms::none);
  // Write permission has to be back before put can open the file, for a user other than root.
  ASSERT_TRUE(d->set_attributes({"NEW.TXT"}, kAttrArchive).ok());
  ASSERT_TRUE(d->list({}).ok());
  put("NEW.TXT", "changed outside");
  EXPECT_EQ(d->stat({"NEW.TXT"})->size, 15u) << "the close no longer counts";
}

TEST_F(HostDriveTest, AnOpenForReadingReadsTheEntryAfresh) {
  put("a.txt", "1");
  settle();
  auto d = drive();
  ASSERT_EQ(d->list({})->get()->at(0).size, 1u);
  // Written in place, so the directory's time does not move and the kept listing still counts as
  // true, with the old size in it. The open has to look at the file itself.
  put("a.txt", "12345");
  EXPECT_EQ(read_all(*d, {"A.TXT"}), "12345");
  EXPECT_EQ(d->list({})->get()->at(0).size, 5u) << "the listing shows what the open saw";
  fs::remove(root_ / "a.txt");
  // The listing may still hold the name; the open finds that the file is gone and says file not
  // found.
  EXPECT_EQ(read_all(*d, {"A.TXT"}), "<error 53>");
  fs::create_directory(root_ / "a.txt");
  EXPECT_EQ(d->open({"A.TXT"}, OpenMode::kRead).error(), DosError::kAccessDenied)
      << "a directory in its place";
}

TEST_F(HostDriveTest, AKeptEntryThatMovedIsFoundThroughTheDirectory) {
  put("a.txt", "abc");
  put("b.txt", "b");
  settle();
  auto d = drive();
  ASSERT_EQ(d->list({})->get()->size(), 2u);
  // The DOS names stay the same while the host names behind them change, so a kept entry points at
  // a host name that no longer exists. Size, open and identity each have to find the way again.
  fs::rename(root_ / "a.txt", root_ / "A.TXT");
  fs::rename(root_ / "b.txt", root_ / "B.TXT");
  EXPECT_EQ(d->stat({"A.TXT"})->size, 3u);
  EXPECT_EQ(read_all(*d, {"B.TXT"}), "b");
  EXPECT_FALSE(d->file_identity({"A.TXT"}).empty());
  fs::remove(root_ / "A.TXT");
  EXPECT_EQ(d->stat({"A.TXT"}).error(), DosError::kFileNotFound);
  EXPECT_TRUE(d->file_identity({"A.TXT"}).empty());
}

TEST_F(HostDriveTest, ChangesOutsideAreNoticed) {
  put("a.txt");
  settle();
  auto d = drive();
  EXPECT_THAT(names_of(*d->list({})), ElementsAre("A.TXT"));
  // Held across the changes below. A later update must not reach into a listing already given out,
  // or a DOS search under way would see its entries shift.
  const Listing kept = *d->list({});
  put("b.txt");
  fs::remove(root_ / "a.txt");
  EXPECT_THAT(names_of(*d->list({})), ElementsAre("B.TXT"));
  EXPECT_THAT(names_of(kept), ElementsAre("A.TXT")) << "a listing handed out stays as it was";
  EXPECT_EQ(d->stat({"A.TXT"}).error(), DosError::kFileNotFound);
  // The name exists already, so only the file changes and not the directory.
  put("b.txt", "longer content");
  EXPECT_EQ(d->stat({"B.TXT"})->size, 14u) << "a look-up reads the entry afresh";
}

// Files

TEST_F(HostDriveTest, OpenCreateReadWriteSeek) {
  put("in.txt", "0123456789");
  auto d = drive();
  EXPECT_EQ(read_all(*d, {"IN.TXT"}), "0123456789");
  auto rw = d->open({"IN.TXT"}, OpenMode::kReadWrite);
  ASSERT_TRUE(rw.ok());
  EXPECT_EQ(*(*rw)->seek(4, SeekOrigin::kStart), 4u);
  // Reads and writes share one position: from 4, two bytes written lead to 6, and the read goes on
  // from there.
  EXPECT_EQ(*(*rw)->write(bytes("ab")), 2u);
  std::vector<uint8_t> rest(10);
  // Ten bytes are asked for and four are left, so the count comes back short, without an error.
  EXPECT_EQ(*(*rw)->read(rest), 4u);
  EXPECT_EQ(std::string(rest.begin(), rest.begin() + 4), "6789");
  EXPECT_EQ(*(*rw)->seek(0, SeekOrigin::kEnd), 10u);
  EXPECT_TRUE((*rw)->close().ok());
  EXPECT_EQ(get("in.txt"), "0123ab6789");
  ASSERT_TRUE(write_file(*d, {"IN.TXT"}, "short").ok());
  // Five bytes over ten: nothing of the old end may remain behind the new content.
  EXPECT_EQ(get("in.txt"), "short") << "create cuts an existing file";
}

TEST_F(HostDriveTest, ErrorNumbers) {
  put("file.txt");
  fs::create_directory(root_ / "dir");
  auto d = drive();
  struct Case {
    const char* what;
    DosError got;
    DosError expected;
  };
  // The calls run while the table is built, in the order of its rows, and the checks follow
  // afterwards. Each row is meant to fail, so none disturbs the next. The rule behind most rows: a
  // missing last part is file not found, while a missing or unsuitable directory on the way is
  // path not found.
  const Case cases[] = {
      {"open missing", d->open({"NONE.TXT"}, OpenMode::kRead).error(), DosError::kFileNotFound},
      {"open in missing dir", d->open({"NODIR", "A"}, OpenMode::kRead).error(),
       DosError::kPathNotFound},
      {"open through a file", d->open({"FILE.TXT", "A"}, OpenMode::kRead).error(),
       DosError::kPathNotFound},
      {"open a directory", d->open({"DIR"}, OpenMode::kRead).error(), DosError::kAccessDenied},
      {"create a directory", d->create({"DIR"}, kAttrArchive).error(), DosError::kAccessDenied},
      {"create in missing dir", d->create({"NODIR", "A"}, kAttrArchive).error(),
       DosError::kPathNotFound},
      {"stat missing", d->stat({"NONE"}).error(), DosError::kFileNotFound},
      {"stat in missing dir", d->stat({"NODIR", "NONE"}).error(), DosError::kPathNotFound},
      {"list a file", d->list({"FILE.TXT"}).error(), DosError::kPathNotFound},
      {"list missing", d->list({"NODIR"}).error(), DosError::kPathNotFound},
      {"cd to a file", d->check_directory({"FILE.TXT"}).error(), DosError::kPathNotFound},
      {"mkdir existing dir", d->make_directory({"DIR"}).error(), DosError::kAccessDenied},
      {"mkdir existing file", d->make_directory({"FILE.TXT"}).error(), DosError::kAccessDenied},
      {"mkdir without parent", d->make_directory({"NODIR", "SUB"}).error(),
       DosError::kPathNotFound},
      {"remove a directory", d->remove({"DIR"}).error(), DosError::kAccessDenied},
      {"remove missing", d->remove({"NONE"}).error(), DosError::kFileNotFound},
      {"find label", d->find_label().error(), DosError::kFileNotFound},
      {"create label", d->create_label("LABEL      ").error(), DosError::kAccessDenied},
      {"rename label", d->rename_label("A          ", "B          ").error(),
       DosError::kAccessDenied},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  // An empty path is the root itself, which is there.
  EXPECT_TRUE(d->check_directory({}).ok());
  EXPECT_TRUE(d->check_directory({"DIR"}).ok());
  EXPECT_FALSE(d->is_removable());
}

TEST_F(HostDriveTest, TooManyOpenFiles) {
  put("f.txt");
  auto d = drive();
  // Everything the child needs is made here first, so that the limit hits only the files.
  EXPECT_EQ(read_all(*d, {"F.TXT"}), "x");
  // The kernel hands out the lowest free descriptor, so opening anything tells where the next ones
  // start. It is closed again, and the child inherits the same state.
  const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // In a child, so that the limit stays there.
    const auto most = static_cast<rlim_t>(lowest_free + 3);
    // Descriptors have to be below the limit, so lowest_free + 3 leaves exactly three numbers to
    // use.
    const struct rlimit limit = {most, most};
    setrlimit(RLIMIT_NOFILE, &limit);
    // Keeps the opened files alive; released at the end of each round, their descriptors would be
    // free again and the limit would not be met.
    std::vector<std::unique_ptr<DriveFile>> open;
    for (int i = 0; i < 10; ++i) {
      auto file = d->open({"F.TXT"}, OpenMode::kRead);
      // 0 only if the error is the right one and at least one open worked before it. Otherwise 10
      // and the round say where it went wrong, and 2 below means that ten opens went through.
      // _exit skips destructors and the test framework, which in a copied process would repeat the
      // parent's work.
      if (!file) _exit(file.error() == DosError::kTooManyOpenFiles && i > 0 ? 0 : 10 + i);
      open.push_back(std::move(*file));
    }
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(HostDriveTest, AbandonDeletesOnlyWhatThisRunMadeOrCut) {
  put("kept.txt", "kept");
  put("cut.txt", "cut");
  auto d = drive();
  auto made = d->create({"MADE.TXT"}, kAttrArchive);
  ASSERT_TRUE(made.ok());
  ASSERT_TRUE((*made)->write(bytes("partial")).ok());
  (*made)->abandon();
  EXPECT_FALSE(fs::exists(root_ / "MADE.TXT"));
  // The abandoned file is gone from the kept listing too, not just from the host.
  EXPECT_EQ(d->stat({"MADE.TXT"}).error(), DosError::kFileNotFound);

  // A file being replaced keeps its old content until the new one is complete.
  auto cut = d->create({"CUT.TXT"}, kAttrArchive);
  ASSERT_TRUE(cut.ok());
  ASSERT_TRUE((*cut)->write(bytes("partial")).ok());
  (*cut)->abandon();
  EXPECT_EQ(get("cut.txt"), "cut");
  // Takes the old file away, so that the listing checked below has only KEPT.TXT left.
  fs::remove(root_ / "cut.txt");

  // Opened and not created, so the drive did not make this content, and giving up the handle must
  // not delete it even though it allowed writing.
  auto opened = d->open({"KEPT.TXT"}, OpenMode::kReadWrite);
  ASSERT_TRUE(opened.ok());
  (*opened)->abandon();
  EXPECT_EQ(get("kept.txt"), "kept");
  EXPECT_THAT(names_of(*d->list({})), ElementsAre("KEPT.TXT"));

  // Made, closed empty and opened again for writing, as a copy is: still the copy under way.
  ASSERT_TRUE(write_file(*d, {"COPY.TXT"}, "").ok());
  auto reading = d->open({"COPY.TXT"}, OpenMode::kRead);
  ASSERT_TRUE(reading.ok());
  (*reading)->abandon();
  EXPECT_TRUE(fs::exists(root_ / "COPY.TXT")) << "a reader never deletes";
  // The drive has to remember across the close that it made COPY.TXT. That is why giving up this
  // second handle deletes the file, where the same step left KEPT.TXT alone.
  auto again = d->open({"COPY.TXT"}, OpenMode::kReadWrite);
  ASSERT_TRUE(again.ok());
  ASSERT_TRUE((*again)->write(bytes("part")).ok());
  (*again)->abandon();
  EXPECT_FALSE(fs::exists(root_ / "COPY.TXT"));
  EXPECT_THAT(names_of(*d->list({})), ElementsAre("KEPT.TXT"));
  // A file this run did not make is not deleted by another drive's abandon either.
  put("other.txt", "other");
  // Made by a drive that is itself a temporary and gone after this statement; the file it gave out
  // is still used below.
  auto other = make_host_drive(root_)->open({"OTHER.TXT"}, OpenMode::kWrite);
  ASSERT_TRUE(other.ok());
  (*other)->abandon();
  EXPECT_EQ(get("other.txt"), "other");
}

TEST_F(HostDriveTest, DriveFlushWritesOutHeldBackData) {
  auto d = drive();
  auto file = d->create({"HELD.TXT"}, kAttrArchive);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->write(bytes("held back")).ok());
  // Written under a temporary name until it is closed.
  std::vector<fs::path> temporaries;
  for (const fs::directory_entry& e : fs::directory_iterator(root_))
    temporaries.push_back(e.path());
  // The new name is not on the host yet, so the one entry found has to be the temporary.
  ASSERT_EQ(temporaries.size(), 1u);
  const std::string temporary = temporaries[0].filename().string();
  EXPECT_EQ(get(temporary), "") << "a small write is held back";
  // Flushes the drive and not the file, so the drive has to know its open files in order to write
  // out what they hold back.
  d->flush();
  EXPECT_EQ(get(temporary), "held back");
  EXPECT_TRUE((*file)->close().ok());
  EXPECT_EQ(get("HELD.TXT"), "held back");
  EXPECT_FALSE(fs::exists(temporaries[0]));
}

TEST_F(HostDriveTest, FileIdentity) {
  put("a.txt");
  put("b.txt");
  fs::create_directory(root_ / "dir");
  // Two names for one inode. Their identities have to be equal, where a comparison of paths would
  // take them for two files.
  fs::create_hard_link(root_ / "a.txt", root_ / "dir" / "hard.txt");
  auto d = drive();
  const std::string a = d->file_identity({"A.TXT"});
  EXPECT_TRUE(std::regex_match(a, std::regex("host:[0-9]+:[0-9]+"))) << a;
  EXPECT_EQ(d->file_identity({"a.txt"}), a);
  EXPECT_EQ(d->file_identity({"DIR", "HARD.TXT"}), a);
  EXPECT_NE(d->file_identity({"B.TXT"}), a);
  // Nothing there gives an empty string instead of an error, also when the directory is missing.
  // Callers must not take two empty strings for the same file.
  EXPECT_EQ(d->file_identity({"C.TXT"}), "");
  EXPECT_EQ(d->file_identity({"NODIR", "A.TXT"}), "");
  EXPECT_NE(d->file_identity({}), "");
  // Another drive over the same root gives the same text, so the identity comes from the host and
  // not from the one drive object.
  EXPECT_EQ(make_host_drive(root_)->file_identity({"A.TXT"}), a);
}

TEST_F(HostDriveTest, FileIdentityOfAFileJustListedIsTheOneItsNameHad) {
  put("a.txt");
  put("b.txt");
  fs::create_directory(root_ / "dir");
  fs::create_hard_link(root_ / "a.txt", root_ / "dir" / "hard.txt");
  // Leads out of dir but stays inside the root, so it shows b.txt.
  fs::create_symlink("../b.txt", root_ / "dir" / "link.txt");
  settle();
  auto d = drive();
  // Asked of separate drives, so that the drive under test starts with no listing and no earlier
  // look-up of its own.
  const std::string a = make_host_drive(root_)->file_identity({"A.TXT"});
  const std::string b = make_host_drive(root_)->file_identity({"B.TXT"});
  ASSERT_TRUE(d->list({}).ok());
  EXPECT_EQ(d->file_identity({"A.TXT"}), a);
  ASSERT_TRUE(d->list({"DIR"}).ok());
  EXPECT_EQ(d->file_identity({"DIR", "HARD.TXT"}), a);
  ASSERT_TRUE(d->list({"DIR"}).ok());
  // The listing holds the link's own entry, whose inode is not the target's; the identity still
  // has to be that of b.txt.
  EXPECT_EQ(d->file_identity({"DIR", "LINK.TXT"}), b);
  // A file replaced outside after another operation is read afresh.
  ASSERT_TRUE(d->list({}).ok());
  // Another operation comes between the listing and the question, so what was listed may no longer
  // stand in for a fresh look.
  ASSERT_TRUE(d->stat({"B.TXT"}).ok());
  fs::remove(root_ / "a.txt");
  put("a.txt", "new");
  EXPECT_NE(d->file_identity({"A.TXT"}), a);
  EXPECT_EQ(d->file_identity({"A.TXT"}), make_host_drive(root_)->file_identity({"A.TXT"}));
}

TEST_F(HostDriveTest, MissingRootIsACriticalError) {
  // Making the drive does not fail; the missing root shows only when it is used.
  auto d = make_host_drive(base_ / "does-not-exist");
  EXPECT_EQ(d->list({}).error(), DosError::kCriticalError);
  EXPECT_EQ(d->open({"A"}, OpenMode::kRead).error(), DosError::kCriticalError);
  EXPECT_EQ(d->free_space().error(), DosError::kCriticalError);
  EXPECT_EQ(d->file_identity({}), "");
}

// A disk that fills: a process file-size limit, in a child so that the limit stays there.

struct FillCase {
  const char* what;
  rlim_t limit;
  size_t chunk;
  int chunks;
  const char* expected;  // how the first failure shows, then what close says
};

// Writes FULL.BIN through the drive in a child with a file-size limit and brings back a line such
// as "error 61 at 63, close 0". The number after "at" is the index of the write that failed,
// counted from 0. Trouble outside the drive gives other texts, so it cannot match an expected
// line.
std::string fill_in_child(Drive& d, const FillCase& c) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    close(fds[0]);
    signal(SIGXFSZ, SIG_IGN);  // as the program does: EFBIG instead of the end of the process
    const struct rlimit limit = {c.limit, c.limit};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Stays "none" when no write fails or falls short; the disk may still turn out full at the
    // close.
    std::string report = "none";
    auto file = d.create({"FULL.BIN"}, kAttrArchive);
    if (!file) _exit(3);
    const std::vector<uint8_t> chunk(c.chunk, 0x5A);
    for (int i = 0; i < c.chunks; ++i) {
      Result<uint32_t> n = (*file)->write(chunk);
      if (!n) {
        report = "error " + std::to_string(error_number(n.error())) + " at " + std::to_string(i);
        break;
      }
      // A short count is how DOS reports a full disk on a write: no error, but fewer bytes than
      // were asked for.
      if (*n < chunk.size()) {
        report = "short " + std::to_string(*n) + " at " + std::to_string(i);
        break;
      }
    }
    // Closes after a failure too, since the close decides whether the file gets its name. Number 0
    // stands for success.
    const Status closed = (*file)->close();
    report += ", close " + std::to_string(error_number(closed.error()));
    if (write(fds[1], report.data(), report.size()) < 0) _exit(4);
    _exit(0);
  }
  // The parent's copy of the writing end has to go, or the read loop below would not see the end
  // of the pipe once the child has finished.
  close(fds[1]);
  std::string report;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    report.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // Waits after the pipe has been read to its end; this also collects the child, which would
  // otherwise stay behind as a zombie.
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return report;
}

TEST_F(HostDriveTest, ADiskThatFillsGivesAShortWrite) {
  // The numbers fit a buffer of 262,144 bytes, or 64 writes of 4096. Fifty writes (204,800) stay
  // held back until the close. Write 63 fills the buffer and meets the limit. With 300,000 allowed
  // the first buffer fits and the second, full at write 127, does not. A write of 300,000 goes out
  // in part at once, or leaves 37,856 bytes for the close.
  const FillCase cases[] = {
      {"all held back, close reports", 100000, 4096, 50, "none, close 61"},
      {"the write that fills the buffer reports earlier bytes", 100000, 4096, 100,
       "error 61 at 63, close 0"},
      {"a later buffer", 300000, 4096, 200, "error 61 at 127, close 0"},
      {"one large write lands in part", 100000, 300000, 1, "short 100000 at 0, close 0"},
      {"the rest of a large write is held back", 262144, 300000, 1, "none, close 61"},
      {"room for everything", 1 << 20, 4096, 100, "none, close 0"},
  };
  auto d = drive();
  for (const FillCase& c : cases) {
    EXPECT_EQ(fill_in_child(*d, c), c.expected) << c.what;
    // A file that did not fit is not left under its name; one that did is all there.
    const bool fitted = std::string(c.expected) == "none, close 0";
    EXPECT_EQ(fs::exists(root_ / "FULL.BIN"), fitted) << c.what;
    if (fitted) {
      EXPECT_LE(fs::file_size(root_ / "FULL.BIN"), c.limit) << c.what;
    }
    // The name has to be free again before the next case, or that one would replace a file instead
    // of making one.
    fs::remove(root_ / "FULL.BIN");
  }
}

}  // namespace
}  // namespace dos

namespace dos {
namespace {

// After a close, a look-up shows what the host holds now, not what the close left.
TEST_F(HostDriveTest, AStatAfterACloseShowsChangesMadeOutside) {
  for (const bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "cached" : "plain");
    HostDriveOptions options;
    options.cache_listings = cached;
    auto d = make_host_drive(root_, options);
    ASSERT_TRUE(write_file(*d, {"A.TXT"}, "12345").ok());
    ASSERT_EQ(d->stat({"A.TXT"})->size, 5u);
    // Rewritten in place from five bytes to nine, while the drive may still remember the file it
    // has just closed.
    put("A.TXT", "123456789");
    fs::permissions(root_ / "A.TXT", fs::perms::owner_write, fs::perm_options::remove);
    if (has_xattrs()) set_xattr("A.TXT", bytes("0x22"));
    // The second look must not fall back on anything kept from the close or from the first look.
    for (int look = 0; look < 2; ++look) {
      Result<DirEntry> now = d->stat({"A.TXT"});
      ASSERT_TRUE(now.ok());
      EXPECT_EQ(now->size, 9u) << look;
      EXPECT_EQ(now->attribute & kAttrReadOnly, kAttrReadOnly) << look;
      if (has_xattrs()) {
        EXPECT_EQ(now->attribute & kAttrHidden, kAttrHidden) << look;
      }
    }
    // Clears the way for the second round, which makes the same name with the other kind of drive.
    fs::permissions(root_ / "A.TXT", fs::perms::owner_write, fs::perm_options::add);
    fs::remove(root_ / "A.TXT");
  }
}

// A name held by a link out or a pipe stays access denied when the directory's listing is kept
// from before, also for a name that appears after the listing was first read.
TEST_F(HostDriveTest, NamesHeldByWhatDosCannotHoldStayRefusedOverAKeptListing) {
  for (const bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "cached" : "plain");
    fs::remove_all(root_);
    fs::create_directory(root_);
    // Spelled exactly as the DOS name, so the link holds that name; a spelling in lower case would
    // leave it free.
    fs::create_symlink(base_ / "outside" / "secret.txt", root_ / "LINK.TXT");
    settle();
    HostDriveOptions options;
    options.cache_listings = cached;
    auto d = make_host_drive(root_, options);
    ASSERT_TRUE(d->list({}).ok());
    // Absent from listings, yet shown to a look-up as a read-only file. A program that asks first
    // thus learns that the name is taken, and does not go on to write it.
    EXPECT_EQ(d->stat({"LINK.TXT"})->attribute, kAttrReadOnly | kAttrArchive);
    EXPECT_EQ(d->create({"LINK.TXT"}, kAttrArchive).error(), DosError::kAccessDenied);
    EXPECT_EQ(d->stat({"NONE.TXT"}).error(), DosError::kFileNotFound);
    // Appears after the listing was read, so a drive that believed its kept listing would take the
    // name for free.
    ASSERT_EQ(mkfifo((root_ / "PIPE.TXT").c_str(), 0644), 0);
    EXPECT_EQ(d->create({"PIPE.TXT"}, kAttrArchive).error(), DosError::kAccessDenied);
    EXPECT_EQ(d->remove({"PIPE.TXT"}).error(), DosError::kAccessDenied);
    EXPECT_FALSE(fs::is_regular_file(base_ / "outside" / "LINK.TXT"));
    // The refused remove has to leave the pipe where it was.
    EXPECT_TRUE(fs::is_fifo(root_ / "PIPE.TXT"));
  }
}

// Temporaries of replacements: hidden from DOS, removed by the next creation in their
// directory unless a live writer holds them locked.
TEST_F(HostDriveTest, LeftoverTemporariesAreHiddenAndRemovedUnlessLocked) {
  fs::create_directory(root_ / "sub");
  // Two temporaries alike but for the lock taken on the second below. The lock, not the age or the
  // name, decides which one may go.
  put("sub/.trasko-part.1.1", "left by a killed run");
  put("sub/.trasko-part.2.1", "being written");
  put("sub/keep.txt", "keep");
  const int live = ::open((root_ / "sub/.trasko-part.2.1").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  // flock belongs to the open file description and not to the process, so a lock taken here is in
  // the drive's way although both run in one process.
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  // Locked by another open file description, as another run would hold it.
  auto d = drive();
  EXPECT_THAT(names_of(*d->list({"SUB"})), ElementsAre("KEEP.TXT"));
  EXPECT_EQ(d->stat({"SUB", ".TRASKO-"}).ok(), false);
  EXPECT_TRUE(fs::exists(root_ / "sub/.trasko-part.1.1")) << "only a write cleans up";
  // The first creation in this directory, which is when leftovers are removed; the listing and the
  // look-up before it changed nothing.
  ASSERT_TRUE(write_file(*d, {"SUB", "NEW.TXT"}, "new").ok());
  EXPECT_FALSE(fs::exists(root_ / "sub/.trasko-part.1.1"));
  EXPECT_TRUE(fs::exists(root_ / "sub/.trasko-part.2.1"));
  EXPECT_EQ(get("sub/NEW.TXT"), "new");
  EXPECT_EQ(get("sub/keep.txt"), "keep");
  ::close(live);
}

// A replacement that runs out of space keeps the old file, and the deletion of the cut copy
// that follows (the program's rule after a failed copy) keeps it too; a later one removes it.
TEST_F(HostDriveTest, AFailedReplacementKeepsTheOldFileThroughTheDeletionThatFollows) {
  put("OLD.TXT", "old content");
  // A child again, so the file-size limit does not reach the rest of the tests. Its exit code
  // names the step that went wrong, and 0 means that the whole sequence held.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {50000, 50000};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto d = drive();
    auto file = d->create({"OLD.TXT"}, kAttrArchive);
    if (!file.ok()) _exit(2);
    // DOS already sees the new file, empty so far, while the host still has the old content under
    // the name.
    if (d->stat({"OLD.TXT"})->size != 0) _exit(3);  // DOS sees the file being written
    // The short write reports the full disk; the close that follows puts nothing in place.
    Result<uint32_t> wrote = (*file)->write(std::vector<uint8_t>(300000, 'x'));
    if (wrote.ok() && *wrote == 300000) _exit(4);
    (void)(*file)->close();
    if (get("OLD.TXT") != "old content") _exit(5);
    // Reports success but keeps the file: a program deletes its cut copy after a failed write, and
    // here that name still holds the old content.
    if (!d->remove({"OLD.TXT"}).ok() || get("OLD.TXT") != "old content") _exit(6);
    // The protection covers one deletion only. The second is taken as meant and really removes the
    // file.
    if (!d->remove({"OLD.TXT"}).ok() || fs::exists(root_ / "OLD.TXT")) _exit(7);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace dos

namespace dos {
namespace {

// A directory that takes no new names (no write permission, for a user other than root): a file
// in it that may be written is cut and written in place, as before there were temporaries.
TEST_F(HostDriveTest, AFileOfADirectoryThatTakesNoNewNamesIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the tree to another user";
  fs::create_directory(root_ / "ro");
  put("ro/a.txt", "old content");
  for (const fs::path& p : {base_, root_, root_ / "ro", root_ / "ro" / "a.txt"}) {
    ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
  }
  fs::permissions(base_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  // Entries can be listed and reached, but no name can be made or removed, so a temporary beside
  // a.txt is out of the question. The file itself keeps its own write permission.
  fs::permissions(root_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first: once the process has given up root, it may no longer change its group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    auto d = drive();
    // A new file needs a new name in the directory, so there is no way round the refusal. The
    // existing file below can be written in place, without one.
    if (d->create({"RO", "NEW.TXT"}, kAttrArchive).error() != DosError::kAccessDenied) _exit(3);
    if (!write_file(*d, {"RO", "A.TXT"}, "new").ok()) _exit(4);
    if (get("ro/a.txt") != "new") _exit(5);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace dos
