#include "dos/host/short_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace dos {
namespace {

using ::testing::ElementsAre;

struct ValidCase {
  const char* name;
  bool valid;
};

// The two punctuation cases sit on either side of the length limit: nine characters before the dot
// fail, and the same without the ")" leaves eight and passes.
TEST(ShortNamesTest, ValidShortNames) {
  const ValidCase cases[] = {
      {"README.TXT", true},
      {"readme.txt", true},
      {"Makefile", true},
      {"A", true},
      {"A.B", true},
      {"12345678.123", true},
      {"$~!#%&'().@^_", false},
      {"$~!#%&'(.@^_", true},
      {"{X}-`.~", true},
      {"123456789", false},
      {"A.1234", false},
      {"A.", false},
      {".A", false},
      {".", false},
      {"..", false},
      {"", false},
      {"A.B.C", false},
      {"A B", false},
      {"A+B", false},
      {"A,B", false},
      {"A;B", false},
      {"A=B", false},
      {"A[B]", false},
      {"A\"B", false},
      {"A*", false},
      {"A?", false},
      {"A:B", false},
      {"A|B", false},
      {"A<B>", false},
      {"A\\B", false},
      {"caf\xC3\xA9", false},
      {"A\x01", false},
      {"A\x7F", false},
  };
  for (const ValidCase& c : cases) {
    EXPECT_EQ(is_valid_short_name(c.name), c.valid) << c.name;
  }
}

TEST(ShortNamesTest, UpperCaseTouchesOnlyLetters) {
  EXPECT_EQ(upper_case("read-me.t~t"), "READ-ME.T~T");
  EXPECT_EQ(upper_case("caf\xC3\xA9"), "CAF\xC3\xA9");
}

TEST(ShortNamesTest, DosNamesTakeCodePageBytes) {
  const ValidCase cases[] = {
      {"CAF\x90ME~1.TXT", true},
      {"\x80.\xFF", true},
      {"A\x82"
       "B",
       true},
      {"CAF\x90MENUS.TXT", false},
      {"A B\x90", false},
      {"A\x01", false},
      {"..", false},
      {"A.B.\x90", false},
  };
  for (const ValidCase& c : cases) {
    EXPECT_EQ(is_valid_dos_name(c.name), c.valid) << c.name;
  }
}

struct PlainCase {
  const char* host_name;
  const char* dos_name;  // nullptr: an alias
};

TEST(ShortNamesTest, PlainDosNamesOfHostNames) {
  const PlainCase cases[] = {
      {"readme.txt", "README.TXT"},
      {"Mixed.Ext", "MIXED.EXT"},
      {"CAF\xC3\x89ME~1.TXT", "CAF\x90ME~1.TXT"},  // as mtools writes a restored name
      {"caf\xC3\xA9.txt", "CAF\x82.TXT"},
      {"\xC3\x87"
       "A",
       "\x80"
       "A"},
      {"caf\xC3\xA9 menu.txt", nullptr},          // no 8.3 name in any code page
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", nullptr},  // no code page 437 letters
      {"caf\xE9.txt", nullptr},                   // Latin-1, not UTF-8
      {"\xC1\x81.txt", nullptr},                  // an overlong form
      {"\xE2\x98\xBA.txt", nullptr},              // a glyph code page 437 shows for a control byte
      {"con.txt", nullptr},
      {"LPT1", nullptr},
      {"Meeting notes.txt", nullptr},
  };
  for (const PlainCase& c : cases) {
    const std::optional<std::string> plain = plain_dos_name(c.host_name);
    if (c.dos_name == nullptr) {
      EXPECT_FALSE(plain.has_value()) << c.host_name << " -> " << plain.value_or("");
    } else {
      EXPECT_EQ(plain.value_or("<none>"), c.dos_name) << c.host_name;
    }
  }
}

TEST(ShortNamesTest, DosNamesBecomeUtf8HostNamesAndBack) {
  EXPECT_EQ(host_name_of_dos_name("CAF\x90ME~1.TXT"), "CAF\xC3\x89ME~1.TXT");
  EXPECT_EQ(host_name_of_dos_name("README.TXT"), "README.TXT");
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const std::string dos_name = "A" + std::string(1, static_cast<char>(byte)) + ".TXT";
    EXPECT_EQ(plain_dos_name(host_name_of_dos_name(dos_name)).value_or(""), dos_name) << byte;
  }
}

struct AliasCase {
  std::string host_name;
  std::string alias;  // the first alias, exactly: it is what stored copies are found by
};

// FNV-1a folded to 16 bits, reckoned apart from the code: "receipt 1.pdf" 9DC1, "receipt 2.pdf"
// D8F1, "caf\u00e9 menu.txt" 6214, "\u65e5\u672c.txt" 33C9, "Meeting notes.txt" 25B8,
// ".bashrc" 68CA, "con.txt" 6A8E; the second round ("receipt 1.pdf" and the byte 1) 8D97.
TEST(ShortNamesTest, FirstAliasIsTwoCharactersTheHashAndTheExtension) {
  const AliasCase cases[] = {
      {"receipt 1.pdf", "RE9DC1~1.PDF"},
      {"receipt 2.pdf", "RED8F1~1.PDF"},
      {"caf\xC3\xA9 menu.txt", "CA6214~1.TXT"},
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "__33C9~1.TXT"},
      {"Meeting notes.txt", "ME25B8~1.TXT"},
      {".bashrc", "BA68CA~1"},
      {"con.txt", "CO6A8E~1.TXT"},
  };
  for (const AliasCase& c : cases) {
    EXPECT_EQ(hashed_alias(c.host_name, 0), c.alias) << c.host_name;
  }
  EXPECT_EQ(hashed_alias("receipt 1.pdf", 1), "RE9DC1~2.PDF");
  EXPECT_EQ(hashed_alias("receipt 1.pdf", 8), "RE9DC1~9.PDF");
  EXPECT_EQ(hashed_alias("receipt 1.pdf", 9), "RE8D97~1.PDF") << "then the next round's hash";
  EXPECT_EQ(hashed_alias("receipt 1.pdf", 9 * 256), "");
  EXPECT_EQ(hashed_alias("receipt 1.pdf", -1), "");
}

// Names of the lengths a long name run meets (one entry holds 13 characters), of two- and
// three-byte characters, and of every shape of dots and extensions.
TEST(ShortNamesTest, AliasesOfEveryShapeOfName) {
  const std::string c255(251, 'n');
  const struct {
    std::string host_name;
    const char* pattern;
  } cases[] = {
      {"a b", "AB[0-9A-F]{4}~1"},
      {"x", "X[0-9A-F]{4}~1"},  // a name of one character: what there is of it
      {"thirteen char", "TH[0-9A-F]{4}~1"},
      {"fourteen chars", "FO[0-9A-F]{4}~1"},
      {"twenty six characters.txt", "TW[0-9A-F]{4}~1\\.TXT"},
      {c255 + ".txt", "NN[0-9A-F]{4}~1\\.TXT"},
      {"\xC3\xA9t\xC3\xA9 d\xC3\xA9j\xC3\xA0", "_T[0-9A-F]{4}~1"},
      {"archive.tar.gz", "AR[0-9A-F]{4}~1\\.GZ"},
      {"x=y[1].c;d", "X_[0-9A-F]{4}~1\\.C_D"},
      {"...", "[0-9A-F]{4}~1"},
      {"x..y", "X[0-9A-F]{4}~1\\.Y"},
      {"trailing.", "TR[0-9A-F]{4}~1"},
      {"long name.text", "LO[0-9A-F]{4}~1\\.TEX"},
  };
  for (const auto& c : cases) {
    const std::string alias = hashed_alias(c.host_name, 0);
    EXPECT_TRUE(std::regex_match(alias, std::regex(c.pattern))) << c.host_name << ": " << alias;
    EXPECT_TRUE(is_valid_short_name(alias)) << alias;
    EXPECT_FALSE(is_device_name(alias)) << alias;
  }
  EXPECT_NE(hashed_alias("documentation.html", 0), hashed_alias("documentation.htmx", 0))
      << "the hash covers the whole name";
}

// The alias of every odd shape, exactly, in the first round and past it: what is kept of the name
// part and of the last extension, and nothing of an extension that keeps no character.
TEST(ShortNamesTest, AliasesOfOddShapesAreExact) {
  const struct {
    const char* host_name;
    const char* first;
    const char* fourteenth;  // attempt 13: the second round's fifth number
  } cases[] = {
      {"a b", "ABE951~1", "AB5CAB~5"},
      {"x", "XAD8B~1", "X2290~5"},
      {"\xC3\xA9t\xC3\xA9 d\xC3\xA9j\xC3\xA0", "_TF65A~1", "_TE0D5~5"},
      {"archive.tar.gz", "ARB129~1.GZ", "ARE6AE~5.GZ"},
      {"x=y[1].c;d", "X_0CA6~1.C_D", "X_81B5~5.C_D"},
      {"...", "16DA~1", "30ED~5"},
      {"x..y", "X4E2A~1.Y", "X737F~5.Y"},
      {"trailing.", "TRAE0C~1", "TR8A82~5"},
      {"long name.text", "LO1667~1.TEX", "LO1750~5.TEX"},
      {"..hidden.conf", "HID805~1.CON", "HI23B5~5.CON"},
      {".a.b", "A3898~1.B", "A6718~5.B"},
      {"a.\xC3\xA9\xC3\xA9", "ADDD5~1.__", "A8303~5.__"},
      {"z.  x", "Z5AC7~1.X", "Z1AB5~5.X"},
      {"\xE6\x97\xA5.t x t", "_2936~1.TXT", "_2EDE~5.TXT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hashed_alias(c.host_name, 0), c.first) << c.host_name;
    EXPECT_EQ(hashed_alias(c.host_name, 13), c.fourteenth) << c.host_name;
  }
}

TEST(ShortNamesTest, DeviceNamesInAnyCaseAndWithAnyExtension) {
  for (const char* name :
       {"CON", "con.txt", "Prn", "AUX.C", "nul", "COM1", "com9.log", "LPT1", "lpt9.x"}) {
    EXPECT_TRUE(is_device_name(name)) << name;
  }
  for (const char* name : {"CONS", "COM", "COM0", "COM10", "LPT", "NULL.TXT", "XCON", "A.CON"}) {
    EXPECT_FALSE(is_device_name(name)) << name;
  }
  EXPECT_THAT(assign_short_names({"con.txt", "NUL", "lpt1", "console.txt"}),
              ElementsAre(hashed_alias("con.txt", 0), hashed_alias("NUL", 0),
                          hashed_alias("lpt1", 0), "CONSOLE.TXT"));
}

TEST(ShortNamesTest, ValidNamesAreShownUpperCased) {
  EXPECT_THAT(assign_short_names({"readme.txt", "DATA", "Mixed.Ext", "CAF\xC3\x89.TXT"}),
              ElementsAre("README.TXT", "DATA", "MIXED.EXT", "CAF\x90.TXT"));
}

TEST(ShortNamesTest, NamesDifferingInCaseStayReachable) {
  const std::vector<std::string> names =
      assign_short_names({"readme.txt", "README.TXT", "ReadMe.Txt"});
  // The byte-wise smallest keeps the plain name, the others take their own aliases.
  EXPECT_THAT(names, ElementsAre(hashed_alias("readme.txt", 0), "README.TXT",
                                 hashed_alias("ReadMe.Txt", 0)));
}

// The weekly case: names that sort first appear, others go; no other name's alias moves.
TEST(ShortNamesTest, AnAliasStaysWhateverNamesComeAndGo) {
  const std::vector<std::string> week1 = {"receipt 1.pdf", "receipt 2.pdf", "caf\xC3\xA9 menu.txt",
                                          "My Projects", "readme.txt"};
  const std::vector<std::string> week2 = {"receipt 0.pdf", "receipt 1.pdf", "caf\xC3\xA9 menu.txt",
                                          "My Projects",   "A first one",   "readme.txt",
                                          "receipt 10.pdf"};
  const std::vector<std::string> names1 = assign_short_names(week1);
  const std::vector<std::string> names2 = assign_short_names(week2);
  std::map<std::string, std::string> alias_of;
  for (size_t i = 0; i < week1.size(); ++i) alias_of[week1[i]] = names1[i];
  for (size_t i = 0; i < week2.size(); ++i) {
    const auto before = alias_of.find(week2[i]);
    if (before != alias_of.end()) {
      EXPECT_EQ(names2[i], before->second) << week2[i];
    }
    const std::string own = plain_dos_name(week2[i]).value_or(hashed_alias(week2[i], 0));
    EXPECT_EQ(names2[i], own) << week2[i] << ": no clash here";
  }
}

TEST(ShortNamesTest, OnlyATrueClashMovesTheLaterName) {
  const std::string alias = hashed_alias("receipt 1.pdf", 0);
  // An 8.3 name equal to the alias keeps it, whatever the order of the host names.
  EXPECT_THAT(assign_short_names({"receipt 1.pdf", upper_case(alias), "other.txt"}),
              ElementsAre(hashed_alias("receipt 1.pdf", 1), alias, "OTHER.TXT"));
  // Two names meeting in one alias (the 8.3 name in two cases): the later in host-name order
  // takes the next number, and the next round once nine are taken.
  std::vector<std::string> host = {"receipt 1.pdf"};
  for (int number = 1; number <= 9; ++number) {
    host.push_back(hashed_alias("receipt 1.pdf", number - 1));
  }
  const std::vector<std::string> names = assign_short_names(host);
  EXPECT_EQ(names[0], hashed_alias("receipt 1.pdf", 9));
  // What the drive does for a new name: the plain name or the first free alias.
  const auto none = [](const std::string&) { return false; };
  const auto first_taken = [&](const std::string& name) { return name == alias; };
  EXPECT_EQ(free_dos_name("readme.txt", none), "README.TXT");
  EXPECT_EQ(free_dos_name("receipt 1.pdf", none), alias);
  EXPECT_EQ(free_dos_name("receipt 1.pdf", first_taken), hashed_alias("receipt 1.pdf", 1));
  EXPECT_EQ(
      free_dos_name("readme.txt", [](const std::string& name) { return name == "README.TXT"; }),
      hashed_alias("readme.txt", 0));
}

// All 2000 names share one stem, so four take the plain form and 1996 the hashed one. Four hex
// digits allow 65536 values, so two names may well meet on one hash and must then differ in the
// number.
TEST(ShortNamesTest, EveryNameIsDistinct) {
  std::vector<std::string> host;
  for (int i = 0; i < 2000; ++i) host.push_back("same prefix " + std::to_string(i) + ".dat");
  std::vector<std::string> names = assign_short_names(host);
  // Sorting brings equal names together for adjacent_find. The count of empty names is separate
  // because a single one would not show up as a duplicate.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  EXPECT_EQ(std::count(names.begin(), names.end(), ""), 0);
}

}  // namespace
}  // namespace dos
