// Whole runs of the executable over a modern tree (long, blank-holding and UTF-8 names) copied
// between host directories and FAT images, judged by other tools: mtools lists and copies out what
// trasko wrote, fsck.fat finds the images sound, and every name comes back byte for byte.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/dos/temp_dir.h"
#include "testing/media/fsck_check.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "tests/faults/trasko_process.h"

namespace names {
namespace {

namespace fs = std::filesystem;
using faults::ProcessSetup;
using testing_media::run_tool;

// The tree a user keeps: relative path -> content.
using Tree = std::map<std::string, std::string>;

const Tree& modern_tree() {
  static const Tree tree = {
      {"receipt 1.pdf", std::string(3000, '1')},
      {"receipt 2.pdf", std::string(2000, '2')},
      {"receipt 3.pdf", std::string(1000, '3')},
      {"café menu.txt", "soup\n"},
      {"readme.txt", "read me\n"},
      {"Notes.TXT", "mixed case\n"},
      {"日本語のファイル.txt", "nihongo\n"},
      {"My Projects/Quarterly Report 2026.txt", "numbers\n"},
      {"My Projects/plans/next year.md", "more\n"},
      {"DATA/OLD.DAT", "an 8.3 tree inside\n"},
      {"Documents/letter to bank.txt", "dear bank\n"},
  };
  return tree;
}

// Files are dated on an even second some time ago, so a copy's 2-second FAT time equals them.
constexpr auto kDated = std::chrono::hours(24 * 30);

void write_tree(const fs::path& root, const Tree& tree) {
  const auto when = fs::file_time_type::clock::now() - kDated;
  const auto even = std::chrono::floor<std::chrono::seconds>(when);
  for (const auto& [name, content] : tree) {
    const fs::path file = root / fs::u8path(name);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    fs::last_write_time(file, even - std::chrono::seconds(even.time_since_epoch().count() % 2));
  }
}

// Every regular file below root, by its path relative to root (UTF-8 bytes as the host keeps them).
Tree read_tree(const fs::path& root) {
  Tree tree;
  if (!fs::exists(root)) return tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    tree[fs::relative(item.path(), root).string()] = testing_media::read_text(item.path());
  }
  return tree;
}

std::vector<std::string> names_of(const Tree& tree) {
  std::vector<std::string> names;
  for (const auto& entry : tree) names.push_back(entry.first);
  return names;
}

using Ran = faults::FinishedRun;

// A FAT image as users bring them.
struct ImageKind {
  const char* name;
  bool floppy;                    // on A: (FAT12, mformat) or a fixed drive
  std::vector<std::string> make;  // the tool and its arguments; the image path is appended
  uint64_t bytes;                 // the image's size before the tool formats it
};

const std::vector<ImageKind>& image_kinds() {
  static const std::vector<ImageKind> kinds = {
      {"FAT12 floppy", true, {"mkfs.fat", "-F", "12", "-C"}, 0},
      {"FAT16", false, {"mkfs.fat", "-F", "16"}, 32u << 20},
      {"FAT32", false, {"mkfs.fat", "-F", "32"}, 64u << 20},
  };
  return kinds;
}

class LongNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = testing_media::missing_tools_message();
    if (!missing.empty()) GTEST_SKIP() << missing;
    // mtools writes and shows long names by the locale: under C it would turn é into "_".
    setenv("LC_ALL", "C.UTF-8", 1);
    source_ = tmp_.subdir("source");
    write_tree(source_, modern_tree());
  }

  Ran run(const std::vector<std::string>& args, const std::string& input = "") {
    ProcessSetup setup;
    setup.work_dir = tmp_.subdir("run" + std::to_string(++runs_));
    setup.args = args;
    setup.input = input;
    return faults::run_to_end(setup);
  }

  fs::path make_image(const ImageKind& kind, const std::string& file) {
    const fs::path image = tmp_.path() / file;
    std::vector<std::string> args(kind.make.begin() + 1, kind.make.end());
    if (kind.floppy) {
      args.push_back(image.string());
      args.push_back("1440");
    } else {
      std::ofstream(image, std::ios::binary);
      fs::resize_file(image, kind.bytes);
      args.push_back(image.string());
    }
    const auto made = run_tool(kind.make.front(), args);
    EXPECT_EQ(made.exit_code, 0) << made.output;
    return image;
  }

  // The mount of an image: A: for a floppy, E: otherwise.
  static std::string letter_of(const ImageKind& kind) { return kind.floppy ? "A" : "E"; }

  // What mcopy -s takes out of the image, as a tree.
  Tree copied_out_by_mtools(const fs::path& image) {
    const fs::path out = tmp_.subdir("mcopy" + std::to_string(++runs_));
    const auto copied = run_tool("mcopy", {"-s", "-n", "-i", image.string(), "::*", out.string()});
    EXPECT_EQ(copied.exit_code, 0) << copied.output;
    return read_tree(out);
  }

  // The number in "Files Copied  N " of a run's output.
  static int files_copied(const Ran& ran) {
    const std::string key = "Files Copied";
    const std::size_t at = ran.out.rfind(key);
    if (at == std::string::npos) return -1;
    return std::atoi(ran.out.c_str() + at + key.size());
  }

  testkit::TempDir tmp_;
  fs::path source_;
  int runs_ = 0;
};

TEST_F(LongNamesTest, HostToHostKeepsEveryNameAndDate) {
  const fs::path dest = tmp_.subdir("dest");
  const Ran ran = run({"--drive", "C:=" + source_.string(), "--drive", "D:=" + dest.string(), "--",
                       "C:\\*.*", "D:\\", "/U"});
  ASSERT_TRUE(ran.ok()) << ran.err << ran.out;
  EXPECT_EQ(read_tree(dest), modern_tree());
  for (const auto& [name, content] : modern_tree()) {
    EXPECT_EQ(fs::last_write_time(dest / fs::u8path(name)),
              fs::last_write_time(source_ / fs::u8path(name)))
        << name;
  }
}

TEST_F(LongNamesTest, HostToImageToHostKeepsEveryNameOnEveryKindOfFat) {
  for (const ImageKind& kind : image_kinds()) {
    SCOPED_TRACE(kind.name);
    const fs::path image = make_image(kind, std::string(kind.name) + ".img");
    const std::string letter = letter_of(kind);
    const Ran out = run({"--drive", "C:=" + source_.string(), "--drive",
                         letter + ":=" + image.string(), "--", "C:\\*.*", letter + ":\\", "/U"});
    ASSERT_TRUE(out.ok()) << out.err << out.out;
    EXPECT_TRUE(testing_media::fsck_clean(image));

    const auto listing = run_tool("mdir", {"-/", "-i", image.string(), "::"});
    EXPECT_NE(listing.output.find("café menu.txt"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("Quarterly Report 2026.txt"), std::string::npos)
        << listing.output;
    EXPECT_EQ(names_of(copied_out_by_mtools(image)), names_of(modern_tree()));

    const fs::path restored = tmp_.subdir(std::string("restored ") + kind.name);
    const Ran back = run({"--drive", letter + ":=" + image.string(), "--drive",
                          "D:=" + restored.string(), "--", letter + ":\\*.*", "D:\\", "/U"});
    ASSERT_TRUE(back.ok()) << back.err << back.out;
    EXPECT_EQ(read_tree(restored), modern_tree());
    for (const auto& [name, content] : modern_tree()) {
      EXPECT_EQ(fs::last_write_time(restored / fs::u8path(name)),
                fs::last_write_time(source_ / fs::u8path(name)))
          << name;
    }
  }
}

// A stick that mtools filled: the restore gives back its long names, and an update finds its
// files by them whatever alias mtools chose.
TEST_F(LongNamesTest, ImageThatMtoolsFilledIsRestoredAndUpdatedByItsLongNames) {
  const fs::path image = make_image(image_kinds()[2], "stick.img");
  std::vector<std::string> args = {"-s", "-m", "-i", image.string()};
  for (const auto& item : fs::directory_iterator(source_)) args.push_back(item.path().string());
  args.push_back("::");
  const auto filled = run_tool("mcopy", args);
  ASSERT_EQ(filled.exit_code, 0) << filled.output;

  const fs::path restored = tmp_.subdir("restored");
  const Ran back = run({"--drive", "E:=" + image.string(), "--drive", "D:=" + restored.string(),
                        "--", "E:\\*.*", "D:\\", "/U"});
  ASSERT_TRUE(back.ok()) << back.err << back.out;
  EXPECT_EQ(read_tree(restored), modern_tree());

  const Ran same = run({"--drive", "C:=" + source_.string(), "--drive", "E:=" + image.string(),
                        "--", "C:\\*.*", "E:\\", "/U"});
  ASSERT_TRUE(same.ok()) << same.err << same.out;
  EXPECT_EQ(files_copied(same), 0) << same.out;
  EXPECT_EQ(names_of(copied_out_by_mtools(image)), names_of(modern_tree()));
  EXPECT_TRUE(testing_media::fsck_clean(image));
}

// Week after week: names that sort first appear, names disappear, a file is edited. Each run
// copies exactly the new and the changed files, to their own names, and a second run nothing.
TEST_F(LongNamesTest, WeeklyUpdatesCopyExactlyTheChangedFilesToTheirOwnNames) {
  enum class Dest { kHost, kImageByTrasko, kImageByMtools };
  for (const Dest kind : {Dest::kHost, Dest::kImageByTrasko, Dest::kImageByMtools}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const fs::path source = tmp_.subdir("weekly source " + std::to_string(static_cast<int>(kind)));
    write_tree(source, modern_tree());
    std::string mount;
    fs::path image;
    if (kind == Dest::kHost) {
      mount = "E:=" + tmp_.subdir("weekly dest " + std::to_string(static_cast<int>(kind))).string();
    } else {
      image = make_image(image_kinds()[2], "weekly" + std::to_string(static_cast<int>(kind)));
      mount = "E:=" + image.string();
    }
    const std::vector<std::string> update = {
        "--drive", "C:=" + source.string(), "--drive", mount, "--", "C:\\*.*", "E:\\", "/U"};
    if (kind == Dest::kImageByMtools) {
      std::vector<std::string> args = {"-s", "-m", "-i", image.string()};
      for (const auto& item : fs::directory_iterator(source)) args.push_back(item.path().string());
      args.push_back("::");
      ASSERT_EQ(run_tool("mcopy", args).exit_code, 0);
    } else {
      const Ran first = run(update);
      ASSERT_TRUE(first.ok()) << first.err << first.out;
      EXPECT_EQ(files_copied(first), static_cast<int>(modern_tree().size()));
    }

    // The new week: a name that sorts before the others, one gone, one edited.
    Tree week = modern_tree();
    std::ofstream(source / "receipt 0.pdf") << "new receipt\n";
    week["receipt 0.pdf"] = "new receipt\n";
    fs::remove(source / "receipt 2.pdf");
    std::ofstream(source / "receipt 1.pdf", std::ios::app) << "edited";
    week["receipt 1.pdf"] += "edited";
    fs::last_write_time(source / "receipt 1.pdf", fs::file_time_type::clock::now());

    const Ran second = run(update);
    ASSERT_TRUE(second.ok()) << second.err << second.out;
    EXPECT_EQ(files_copied(second), 2) << second.out;
    const Ran third = run(update);
    ASSERT_TRUE(third.ok()) << third.err << third.out;
    EXPECT_EQ(files_copied(third), 0) << third.out;

    // The destination holds last week's copy of the file that is gone, and this week's of the rest.
    week["receipt 2.pdf"] = modern_tree().at("receipt 2.pdf");
    if (kind == Dest::kHost) {
      EXPECT_EQ(read_tree(mount.substr(3)), week);
    } else {
      const fs::path out = tmp_.subdir("weekly out " + std::to_string(static_cast<int>(kind)));
      ASSERT_EQ(
          run_tool("mcopy", {"-s", "-n", "-i", image.string(), "::*", out.string()}).exit_code, 0);
      EXPECT_EQ(read_tree(out), week);
      EXPECT_TRUE(testing_media::fsck_clean(image));
    }
  }
}

// A name FAT cannot hold as a long name is copied under its alias alone, said on standard error
// after the job and counted as a failure; the copy, and a directory of such a name with the
// files below it, are then known by that alias: checked, given their attributes and found
// again by the next run, which copies nothing.
TEST_F(LongNamesTest, NameFatCannotHoldIsCopiedUnderItsAliasAndReported) {
  const fs::path source = tmp_.subdir("odd");
  const Tree odd = {{"what?.txt", "question\n"},
                    {"plain.txt", "plain\n"},
                    {"2026|Q1/report.txt", "first quarter\n"},
                    {"2026|Q1/deeper/notes.txt", "deeper\n"},
                    {"zzz/last.txt", "after the odd directory\n"}};
  write_tree(source, odd);
  const fs::path image = make_image(image_kinds()[2], "odd.img");
  const std::vector<std::string> update = {"--drive", "C:=" + source.string(),
                                           "--drive", "E:=" + image.string(),
                                           "--",      "C:\\*.*",
                                           "E:\\",    "/U"};
  const Ran ran = run(update);
  EXPECT_TRUE(ran.end.exited);
  EXPECT_EQ(ran.end.code, 1) << ran.err << ran.out;
  EXPECT_EQ(files_copied(ran), 5) << ran.out;
  EXPECT_EQ(ran.out.find("Does Not match"), std::string::npos) << ran.out;
  EXPECT_EQ(ran.out.find("setting attributes"), std::string::npos) << ran.out;
  EXPECT_NE(ran.err.find("2 long names were not kept"), std::string::npos) << ran.err;
  const Tree out = copied_out_by_mtools(image);
  EXPECT_EQ(out.size(), odd.size());
  EXPECT_EQ(out.count("plain.txt"), 1u);
  EXPECT_EQ(out.count("zzz/last.txt"), 1u);
  EXPECT_TRUE(testing_media::fsck_clean(image));

  const Ran again = run(update);
  EXPECT_TRUE(again.ok()) << again.err << again.out;
  EXPECT_EQ(files_copied(again), 0) << again.out;
  EXPECT_EQ(copied_out_by_mtools(image), out);
}

// FAT compares long names ignoring case, so it cannot hold two names that differ in case alone:
// of such twins in one source directory the first keeps its long name and the others go by
// their DOS names, counted as names not kept, never over the twin's copy. Nothing is lost on the
// way back either.
TEST_F(LongNamesTest, CaseTwinsOntoFatBothArriveAndComeBack) {
  const fs::path source = tmp_.subdir("twins");
  const Tree twins = {{"other/README.txt", "upper\n"},
                      {"other/readme.TXT", "mixed\n"},
                      {"Photos/list.txt", "one list\n"},
                      {"photos/list.txt", "another\n"}};
  write_tree(source, twins);
  fs::last_write_time(source / "other" / "README.txt",
                      fs::last_write_time(source / "other" / "readme.TXT") + std::chrono::hours(2));
  const fs::path image = make_image(image_kinds()[2], "twins.img");
  const std::vector<std::string> update = {"--drive", "C:=" + source.string(),
                                           "--drive", "E:=" + image.string(),
                                           "--",      "C:\\*.*",
                                           "E:\\",    "/U"};
  const Ran ran = run(update);
  EXPECT_EQ(ran.end.code, 1) << ran.err << ran.out;
  EXPECT_EQ(files_copied(ran), 4) << ran.out;
  EXPECT_NE(ran.err.find("2 long names were not kept"), std::string::npos) << ran.err;
  EXPECT_TRUE(testing_media::fsck_clean(image));
  const auto contents = [](const Tree& tree) {
    std::multiset<std::string> all;
    for (const auto& [name, content] : tree) all.insert(content);
    return all;
  };
  EXPECT_EQ(contents(copied_out_by_mtools(image)), contents(twins));

  const Ran again = run(update);
  EXPECT_TRUE(again.ok()) << again.err << again.out;
  EXPECT_EQ(files_copied(again), 0) << again.out;

  const fs::path restored = tmp_.subdir("twins back");
  const Ran back = run({"--drive", "E:=" + image.string(), "--drive", "D:=" + restored.string(),
                        "--", "E:\\*.*", "D:\\", "/U"});
  EXPECT_TRUE(back.ok()) << back.err << back.out;
  EXPECT_EQ(contents(read_tree(restored)), contents(twins));
}

// On a host directory long names compare exactly: a source name that differs from a destination
// file's only in case is another file, made beside it, and two source names that differ only in
// case both arrive. A name in capitals, as DOS gives names, still updates the host file of that
// name in another case, as a DOS copy does.
TEST_F(LongNamesTest, OnAHostDirectoryANameInAnotherCaseIsAnotherFile) {
  const fs::path source = tmp_.subdir("cases");
  const Tree cases = {{"Notes.txt", "new notes\n"},
                      {"other/README.txt", "upper\n"},
                      {"other/readme.TXT", "mixed\n"}};
  write_tree(source, cases);
  const fs::path dest = tmp_.subdir("cases dest");
  write_tree(dest, {{"notes.txt", "mine\n"}});
  fs::last_write_time(dest / "notes.txt",
                      fs::last_write_time(source / "Notes.txt") - std::chrono::hours(24));
  const std::vector<std::string> update = {
      "--drive", "C:=" + source.string(), "--drive", "D:=" + dest.string(), "--", "C:\\*.*", "D:\\",
      "/U"};
  const Ran ran = run(update);
  ASSERT_TRUE(ran.ok()) << ran.err << ran.out;
  Tree expected = cases;
  expected["notes.txt"] = "mine\n";
  EXPECT_EQ(read_tree(dest), expected);
  const Ran again = run(update);
  ASSERT_TRUE(again.ok()) << again.err << again.out;
  EXPECT_EQ(files_copied(again), 0) << again.out;
  EXPECT_EQ(read_tree(dest), expected);

  // A DOS floppy's NOTES.TXT, newer, is the next version of a host directory's notes.txt.
  const fs::path floppy = make_image(image_kinds()[0], "dos.img");
  const fs::path dos_file = tmp_.path() / "NOTES.TXT";
  std::ofstream(dos_file, std::ios::binary) << "from a DOS floppy\n";
  ASSERT_EQ(run_tool("mcopy", {"-i", floppy.string(), dos_file.string(), "::NOTES.TXT"}).exit_code,
            0);
  const fs::path restored = tmp_.subdir("restored");
  write_tree(restored, {{"notes.txt", "mine\n"}});
  const Ran restore = run({"--drive", "A:=" + floppy.string(), "--drive", "D:=" + restored.string(),
                           "--", "A:\\NOTES.TXT", "D:\\", "/U"});
  ASSERT_TRUE(restore.ok()) << restore.err << restore.out;
  EXPECT_EQ(read_tree(restored), (Tree{{"notes.txt", "from a DOS floppy\n"}}));
}

// Two source names that differ in case alone, beside a destination file of that name in capitals
// (as DOS wrote it): one of them takes that file, the other a file of its own, whichever comes
// first; nothing is written twice over one file, no long name is lost, and a rerun copies none.
TEST_F(LongNamesTest, CaseTwinsBesideAFileInCapitalsEachKeepAFileOfTheirOwn) {
  const struct {
    const char* name;
    Tree source;
    const char* in_capitals;
  } cases[] = {
      {"neither twin in capitals",
       {{"Notes.txt", "first twin\n"}, {"notes.txt", "second\n"}},
       "NOTES.TXT"},
      {"one twin in capitals",
       {{"A.TXT", "upper twin\n"}, {"a.txt", "lower twin, longer\n"}},
       "A.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = tmp_.subdir(std::string("twins ") + c.name);
    write_tree(source, c.source);
    const fs::path dest = tmp_.subdir(std::string("dest ") + c.name);
    write_tree(dest, {{c.in_capitals, "old\n"}});
    fs::last_write_time(
        dest / c.in_capitals,
        fs::last_write_time(source / c.source.begin()->first) - std::chrono::hours(24));
    const std::vector<std::string> update = {"--drive", "C:=" + source.string(),
                                             "--drive", "D:=" + dest.string(),
                                             "--",      "C:\\*.*",
                                             "D:\\",    "/U"};
    const Ran ran = run(update);
    ASSERT_TRUE(ran.ok()) << ran.err << ran.out;
    EXPECT_EQ(ran.err, "");
    const Tree got = read_tree(dest);
    EXPECT_EQ(got.size(), 2u);
    std::multiset<std::string> held;
    for (const auto& [name, content] : got) held.insert(content);
    std::multiset<std::string> sent;
    for (const auto& [name, content] : c.source) sent.insert(content);
    EXPECT_EQ(held, sent) << "every twin's content arrived once";
    const Ran again = run(update);
    ASSERT_TRUE(again.ok()) << again.err << again.out;
    EXPECT_EQ(files_copied(again), 0) << again.out;
    EXPECT_EQ(read_tree(dest), got);
  }
}

TEST_F(LongNamesTest, StrictDosWritesEightDotThreeNamesOnly) {
  const fs::path image = make_image(image_kinds()[2], "strict.img");
  const Ran ran = run({"--strict-dos", "--drive", "C:=" + source_.string(), "--drive",
                       "E:=" + image.string(), "--", "C:\\*.*", "E:\\", "/U"});
  ASSERT_TRUE(ran.ok()) << ran.err << ran.out;
  const Tree out = copied_out_by_mtools(image);
  EXPECT_EQ(out.size(), modern_tree().size());
  for (const auto& [name, content] : out) {
    EXPECT_EQ(name,
              [&] {
                std::string upper = name;
                std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
                return upper;
              }())
        << "only 8.3 names, shown upper case: " << name;
  }
  EXPECT_TRUE(testing_media::fsck_clean(image));
}

// A path typed with a long name reaches the directory that name belongs to.
TEST_F(LongNamesTest, TypedLongDirectoryNameIsFound) {
  const fs::path dest = tmp_.subdir("typed");
  const Ran ran = run({"--drive", "C:=" + source_.string(), "--drive", "D:=" + dest.string(), "--",
                       "C:\\Documents\\*.*", "D:\\"});
  ASSERT_TRUE(ran.ok()) << ran.err << ran.out;
  EXPECT_EQ(files_copied(ran), 1) << ran.out;
  EXPECT_TRUE(fs::exists(dest / "letter to bank.txt"));

  // A name typed with letters from 80h reaches DOS in its code page (the output shows 90h for É
  // as DOS does), the copy is CAFÉ.TXT on the host, and a typed source with such letters finds
  // its long name.
  const Ran typed = run({"--drive", "C:=" + source_.string(), "--drive", "D:=" + dest.string(),
                         "--", "C:\\README.TXT", "D:\\CAF\xC3\x89.TXT"});
  ASSERT_TRUE(typed.ok()) << typed.err << typed.out;
  EXPECT_NE(typed.out.find("to D:\\CAF\x90.TXT"), std::string::npos) << typed.out;
  EXPECT_EQ(testing_media::read_text(dest / "CAF\xC3\x89.TXT"), "read me\n");
  const Ran back = run({"--drive", "C:=" + source_.string(), "--drive", "D:=" + dest.string(), "--",
                        "C:\\caf\xC3\xA9 menu.txt", "D:\\"});
  EXPECT_NE(back.err.find("operand words"), std::string::npos) << "a name with blanks is refused";
  const Ran accented = run({"--drive", "C:=" + dest.string(), "--drive", "D:=" + source_.string(),
                            "--", "C:\\caf\xC3\xA9.txt", "D:\\"});
  ASSERT_TRUE(accented.ok()) << accented.err << accented.out;
  EXPECT_EQ(files_copied(accented), 1) << accented.out;
}

}  // namespace
}  // namespace names
