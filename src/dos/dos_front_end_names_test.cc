// The front end's long names: a destination paired with its source entry acts on the entry known
// by the source's long name, and a typed long component is found among its directory's long names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dos/dos_front_end.h"
#include "dos/host/host_drive.h"
#include "testing/console/scripted_console.h"
#include "testing/dos/long_name_drive.h"
#include "testing/dos/temp_dir.h"

namespace dos {
namespace {

namespace fs = std::filesystem;
using testkit::LongNameDrive;

constexpr int16_t number(DosError error) { return error_number(error); }

std::span<const uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// C: the source and D: a destination keeping long names as a host directory does (compared
// exactly); E: one comparing them as FAT does (ignoring case). Entries are made on the host
// under their DOS names and given long names in the drives' tables.
class FrontEndNamesTest : public ::testing::Test {
 protected:
  FrontEndNamesTest() {
    c_ = mount('C', LongNameDrive::Compare::kExact);
    d_ = mount('D', LongNameDrive::Compare::kExact);
    e_ = mount('E', LongNameDrive::Compare::kIgnoringCase);
  }

  LongNameDrive* mount(char letter, LongNameDrive::Compare compare) {
    auto drive = std::make_unique<LongNameDrive>(
        make_host_drive(scratch_.subdir(std::string(1, letter))), compare);
    LongNameDrive* kept = drive.get();
    drives_.mount(letter, std::move(drive));
    return kept;
  }
  fs::path host(char letter, const std::string& relative) const {
    return scratch_.path() / std::string(1, letter) / relative;
  }
  // A host file (its parents made) named by its DOS path below the drive, such as DATA/A.TXT,
  // with a long name unless it is empty.
  void put(char letter, const std::string& relative, const std::string& content,
           const std::string& long_name) {
    fs::create_directories(host(letter, relative).parent_path());
    std::ofstream(host(letter, relative), std::ios::binary) << content;
    if (!long_name.empty()) drive(letter).name(drive_path(relative), long_name);
  }
  void dir(char letter, const std::string& relative, const std::string& long_name) {
    fs::create_directories(host(letter, relative));
    if (!long_name.empty()) drive(letter).name(drive_path(relative), long_name);
  }
  LongNameDrive& drive(char letter) { return letter == 'C' ? *c_ : letter == 'D' ? *d_ : *e_; }
  static DrivePath drive_path(const std::string& relative) {
    DrivePath path;
    for (const auto& part : fs::path(relative)) path.push_back(part.string());
    return path;
  }
  std::string content(char letter, const std::string& relative) const {
    std::ifstream in(host(letter, relative), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::optional<FindData> find(const std::string& path) {
    FindData area;
    if (!dos_.find_first(path, 0x37, area)) return std::nullopt;
    return area;
  }
  // Opens, reads whole and closes; nothing when it cannot be opened.
  std::optional<std::string> read(const std::string& path) {
    const FileHandle handle = dos_.open(path, OpenMode::kRead);
    if (handle == kNoHandle) return std::nullopt;
    std::string text(dos_.file_size(handle), '\0');
    dos_.read(handle, {reinterpret_cast<uint8_t*>(text.data()), text.size()});
    dos_.close(handle);
    return text;
  }
  bool write(const std::string& path, const std::string& text) {
    const FileHandle handle = dos_.create(path, kAttrArchive);
    if (handle == kNoHandle) return false;
    dos_.write(handle, bytes(text));
    return dos_.close(handle);
  }

  testkit::TempDir scratch_;
  DriveTable drives_;
  testkit::ScriptedConsole console_{testkit::ScriptedConsole::Input::kPipe};
  LongNameDrive* c_ = nullptr;
  LongNameDrive* d_ = nullptr;
  LongNameDrive* e_ = nullptr;
  DosFrontEnd dos_{drives_, console_, "C:\\TRASKO.EXE"};
};

// The source shows "receipt 1.pdf" as RECEIP~1.PDF; the destination holds it as REC~5.PDF, and
// its RECEIP~1.PDF is another file, "receipt 2.pdf".
class PairedFileTest : public FrontEndNamesTest {
 protected:
  PairedFileTest() {
    put('C', "DATA/RECEIP~1.PDF", "new one", "receipt 1.pdf");
    put('D', "BACKUP/REC~5.PDF", "old one", "receipt 1.pdf");
    put('D', "BACKUP/RECEIP~1.PDF", "receipt two", "receipt 2.pdf");
    dos_.carry_names("C:\\DATA\\RECEIP~1.PDF", "D:\\BACKUP\\RECEIP~1.PDF", 1);
  }
  static constexpr const char* kTo = "D:\\BACKUP\\RECEIP~1.PDF";
};

TEST_F(PairedFileTest, EveryOperationActsOnTheEntryOfTheSourcesLongName) {
  std::optional<FindData> found = find(kTo);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name_string(), "REC~5.PDF");
  EXPECT_EQ(found->size, 7u);
  EXPECT_EQ(read(kTo), "old one");
  EXPECT_FALSE(dos_.same_file("C:\\DATA\\RECEIP~1.PDF", kTo));
  EXPECT_TRUE(dos_.same_file(kTo, "D:\\BACKUP\\REC~5.PDF"));

  ASSERT_TRUE(write(kTo, "updated"));
  EXPECT_TRUE(dos_.set_attributes(kTo, kAttrArchive | kAttrReadOnly));
  EXPECT_EQ(content('D', "BACKUP/REC~5.PDF"), "updated");
  EXPECT_EQ(find("D:\\BACKUP\\REC~5.PDF")->attribute, kAttrArchive | kAttrReadOnly);
  EXPECT_NE(fs::status(host('D', "BACKUP/RECEIP~1.PDF")).permissions() & fs::perms::owner_write,
            fs::perms::none);
  // The file of the other long name is never touched.
  EXPECT_EQ(content('D', "BACKUP/RECEIP~1.PDF"), "receipt two");
  EXPECT_EQ(d_->long_name({"BACKUP", "RECEIP~1.PDF"}), "receipt 2.pdf");

  EXPECT_TRUE(dos_.set_attributes(kTo, kAttrArchive));
  EXPECT_TRUE(dos_.delete_files(kTo));
  EXPECT_FALSE(fs::exists(host('D', "BACKUP/REC~5.PDF")));
  EXPECT_TRUE(fs::exists(host('D', "BACKUP/RECEIP~1.PDF")));
}

TEST_F(PairedFileTest, AnotherPairOrATypedNameEndsThePairing) {
  dos_.carry_names("C:\\DATA\\RECEIP~1.PDF", kTo, 0);
  EXPECT_EQ(read(kTo), "receipt two");
  dos_.carry_names("C:\\DATA\\RECEIP~1.PDF", kTo, 1);
  EXPECT_EQ(read(kTo), "old one");
  // A source without a long name pairs nothing either.
  put('C', "DATA/PLAIN.PDF", "plain", "");
  dos_.carry_names("C:\\DATA\\PLAIN.PDF", kTo, 1);
  EXPECT_EQ(read(kTo), "receipt two");
}

TEST_F(PairedFileTest, StrictDosCarriesNothing) {
  dos_.set_name_mode(NameMode::kStrictDos);
  dos_.carry_names("C:\\DATA\\RECEIP~1.PDF", kTo, 1);
  EXPECT_EQ(read(kTo), "receipt two");
  EXPECT_EQ(d_->long_name_lookups(), 0);
}

// The destination holds no entry of the carried long name, and its NEWFIL~1.PDF is another
// file: the paired name is absent, and a create makes a new entry beside that file.
TEST_F(FrontEndNamesTest, AnAbsentPairedNameIsNotFoundAndCreatedUnderItsLongName) {
  put('C', "DATA/NEWFIL~1.PDF", "new file", "new file.pdf");
  put('D', "BACKUP/NEWFIL~1.PDF", "other", "other.pdf");
  const std::string to = "D:\\BACKUP\\NEWFIL~1.PDF";
  dos_.carry_names("C:\\DATA\\NEWFIL~1.PDF", to, 1);

  struct Refused {
    const char* what;
    bool done;
  };
  FindData area;
  const Refused refused[] = {
      {"find", dos_.find_first(to, 0x37, area)},
      {"open", dos_.open(to, OpenMode::kRead) != kNoHandle},
      {"attributes", dos_.set_attributes(to, kAttrArchive)},
      {"delete", dos_.delete_files(to)},
      {"same file", dos_.same_file(to, to)},
  };
  for (const Refused& r : refused) EXPECT_FALSE(r.done) << r.what;
  EXPECT_EQ(dos_.error_number(), number(DosError::kFileNotFound));
  EXPECT_EQ(content('D', "BACKUP/NEWFIL~1.PDF"), "other");

  ASSERT_TRUE(write(to, "copy 1"));
  ASSERT_TRUE(write(to, "copy 2"));  // the same entry again, never a second one
  EXPECT_EQ(content('D', "BACKUP/NEWFIL~1.PDF"), "other");
  EXPECT_EQ(content('D', "BACKUP/NEWFIL~2.PDF"), "copy 2");
  EXPECT_FALSE(fs::exists(host('D', "BACKUP/NEWFIL~3.PDF")));
  EXPECT_EQ(d_->long_name({"BACKUP", "NEWFIL~2.PDF"}), "new file.pdf");
  EXPECT_EQ(find(to)->name_string(), "NEWFIL~2.PDF");
}

// On FAT the long names compare ignoring case; on a host directory exactly.
TEST_F(FrontEndNamesTest, LongNamesCompareAsTheDestinationDriveCompares) {
  put('C', "CAFEME~1.TXT", "menu", "caf\xC3\xA9 menu.txt");
  put('D', "CAFEME~2.TXT", "host", "Caf\xC3\xA9 Menu.txt");
  put('E', "CAFEME~2.TXT", "fat", "CAF\xC3\xA9 MENU.TXT");
  dos_.carry_names("C:\\CAFEME~1.TXT", "D:\\CAFEME~1.TXT", 1);
  EXPECT_FALSE(find("D:\\CAFEME~1.TXT"));
  dos_.carry_names("C:\\CAFEME~1.TXT", "E:\\CAFEME~1.TXT", 1);
  EXPECT_EQ(read("E:\\CAFEME~1.TXT"), "fat");
}

// A tree: C:\SRC ("Source Files") and C:\SRC\SUB ("sub dir") rebuilt below D:\OUT, where SRC is
// another directory ("other").
class PairedTreeTest : public FrontEndNamesTest {
 protected:
  PairedTreeTest() {
    dir('C', "SRC", "Source Files");
    dir('C', "SRC/SUB", "sub dir");
    put('C', "SRC/SUB/A.TXT", "a", "a.txt");
    dir('D', "OUT", "");
    dir('D', "OUT/SRC", "other");
    dos_.carry_names("C:\\SRC\\SUB", "D:\\OUT\\SRC\\SUB", 2);
  }
};

TEST_F(PairedTreeTest, DirectoriesOnTheWayAreFoundAndMadeByTheirLongNames) {
  EXPECT_FALSE(find("D:\\OUT\\SRC\\SUB\\A.TXT"));
  EXPECT_EQ(dos_.error_number(), number(DosError::kPathNotFound));
  EXPECT_FALSE(dos_.change_directory("D:\\OUT\\SRC"));

  EXPECT_FALSE(dos_.make_directory("D:\\OUT"));  // typed, and there already
  EXPECT_TRUE(dos_.make_directory("D:\\OUT\\SRC"));
  EXPECT_FALSE(dos_.make_directory("D:\\OUT\\SRC"));  // there now, under its long name
  EXPECT_EQ(dos_.error_number(), number(DosError::kAccessDenied));
  EXPECT_TRUE(dos_.make_directory("D:\\OUT\\SRC\\SUB"));
  EXPECT_EQ(d_->long_name({"OUT", "SRC~1"}), "Source Files");
  EXPECT_EQ(d_->long_name({"OUT", "SRC~1", "SUB"}), "sub dir");
  EXPECT_EQ(d_->long_name({"OUT", "SRC"}), "other");

  // The file's pairing keeps its directories'.
  dos_.carry_names("C:\\SRC\\SUB\\A.TXT", "D:\\OUT\\SRC\\SUB\\A.TXT", 1);
  ASSERT_TRUE(write("D:\\OUT\\SRC\\SUB\\A.TXT", "copied"));
  EXPECT_EQ(content('D', "OUT/SRC~1/SUB/A.TXT"), "copied");
  EXPECT_TRUE(fs::is_empty(host('D', "OUT/SRC")));
  ASSERT_TRUE(dos_.change_directory("D:\\OUT\\SRC\\SUB"));
  EXPECT_EQ(dos_.current_directory(4), "\\OUT\\SRC~1\\SUB");
}

TEST_F(PairedTreeTest, ADirectoryOnTheWayIsLookedUpOnceNotOncePerFile) {
  ASSERT_TRUE(dos_.make_directory("D:\\OUT\\SRC"));
  ASSERT_TRUE(dos_.make_directory("D:\\OUT\\SRC\\SUB"));
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
    put('C', std::string("SRC/SUB/") + name, name, std::string("file ") + name);
  }
  const int lookups_before = d_->long_name_lookups();
  const int listings_before = d_->listings();
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
    const std::string to = std::string("D:\\OUT\\SRC\\SUB\\") + name;
    dos_.carry_names(std::string("C:\\SRC\\SUB\\") + name, to, 1);
    EXPECT_FALSE(find(to));
    ASSERT_TRUE(write(to, name));
    EXPECT_TRUE(dos_.set_attributes(to, kAttrArchive));
  }
  // Each file: its own look-ups (find, create, attributes); SUB once in all, and SRC not again
  // (found when SUB was made).
  EXPECT_EQ(d_->long_name_lookups() - lookups_before, 3 * 3 + 1);
  EXPECT_EQ(d_->listings(), listings_before);
}

// A component typed in a form that is not an 8.3 name is looked for among its directory's long
// names, ignoring case; an 8.3 name that is there comes first.
TEST_F(FrontEndNamesTest, ATypedLongComponentIsFoundAmongItsDirectorysLongNames) {
  dir('C', "DOCUME~1", "Documents");
  put('C', "DOCUME~1/README.TXT", "read me", "readme.txt");
  dir('C', "LONGDIRE", "");
  put('C', "LONGDIRE/EIGHT.TXT", "8.3", "");
  dir('C', "LONGDI~1", "LongDirectory");
  put('C', "CAFE~1", "caf\xC3\xA9", "Caf\xC3\xA9");
  dir('E', "MYPROJ~1", "My Projects");
  put('E', "MYPROJ~1/QUARTE~1.TXT", "report", "Quarterly Report 2026.txt");

  FindData area;
  ASSERT_TRUE(dos_.find_first("C:\\DOCUMENTS\\*.*", 0x27, area));
  EXPECT_EQ(area.name_string(), "README.TXT");
  EXPECT_EQ(read("C:\\DOCUMENTS\\README.TXT"), "read me");
  EXPECT_EQ(read("c:\\documents\\readme.txt"), "read me");
  ASSERT_TRUE(dos_.change_directory("C:\\DOCUMENTS"));
  EXPECT_EQ(dos_.current_directory(3), "\\DOCUME~1");
  EXPECT_EQ(read("C:\\LONGDIRECTORY\\EIGHT.TXT"), "8.3");
  EXPECT_EQ(read("C:\\CAF\xC3\x89"), "caf\xC3\xA9");
  // The same name as the terminal's text reaches DOS, in code page 437.
  EXPECT_EQ(read("C:\\CAF\x90"), "caf\xC3\xA9");
  EXPECT_EQ(read("E:\\MYPROJECTS\\QUARTE~1.TXT"), std::nullopt);  // no long name is that
  EXPECT_FALSE(dos_.find_first("C:\\NOWHERE\\*.*", 0x27, area));
  EXPECT_EQ(dos_.error_number(), number(DosError::kPathNotFound));

  // A missing name of ASCII letters that is its own 8.3 name is not looked for among the long
  // names: no listing per missing file. One with letters from 80h may be a name typed on a
  // terminal, and is.
  const int listings = c_->listings();
  EXPECT_FALSE(find("C:\\MISSING.TXT"));
  EXPECT_EQ(c_->listings(), listings);
  EXPECT_FALSE(find("C:\\CAF\x90ME~1.TXT"));
  EXPECT_EQ(c_->listings(), listings + 1);

  dos_.set_name_mode(NameMode::kStrictDos);
  EXPECT_FALSE(dos_.find_first("C:\\DOCUMENTS\\*.*", 0x27, area));
}

// A destination directory typed by its long name, and a file paired below it.
TEST_F(FrontEndNamesTest, APairedFileBelowATypedLongDirectoryGoesThere) {
  put('C', "DATA/RECEIP~1.PDF", "receipt", "receipt 1.pdf");
  dir('D', "BACKUP~1", "Backups2026");
  const std::string to = "D:\\BACKUPS2026\\RECEIP~1.PDF";
  dos_.carry_names("C:\\DATA\\RECEIP~1.PDF", to, 1);
  EXPECT_FALSE(find(to));
  ASSERT_TRUE(write(to, "receipt"));
  EXPECT_EQ(content('D', "BACKUP~1/RECEIP~1.PDF"), "receipt");
  EXPECT_EQ(d_->long_name({"BACKUP~1", "RECEIP~1.PDF"}), "receipt 1.pdf");
  EXPECT_EQ(find(to)->size, 7u);
}

TEST_F(FrontEndNamesTest, LostNamesAreCountedOverEveryDrive) {
  EXPECT_EQ(dos_.lost_names().count, 0u);
  put('C', "A.TXT", "a", "a:1");
  put('C', "B.TXT", "b", "b:2");
  dos_.carry_names("C:\\A.TXT", "D:\\A.TXT", 1);
  ASSERT_TRUE(write("D:\\A.TXT", "a"));
  dos_.carry_names("C:\\B.TXT", "E:\\B.TXT", 1);
  ASSERT_TRUE(write("E:\\B.TXT", "b"));
  const LostNames lost = dos_.lost_names();
  EXPECT_EQ(lost.count, 2u);
  EXPECT_EQ(lost.first, "a:1");
}

}  // namespace
}  // namespace dos
