/*
 * Checks the two steps that turn DOS path text into a path on a drive, and the writing of such a
 * path back as text. Parsing comes first and yields components cut to 8.3. Resolving then takes
 * that result with a drive letter and a current directory, and applies "." and "..". Both steps
 * enforce a length limit of their own, so a short text can pass the first and fail the second.
 * Most tests walk a table of cases, and the last one feeds pseudo-random text through both steps.
 */
#include "dos/dos_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dos {
namespace {

// Puts "|" before each component, not between them, so an empty list gives "" while a single empty
// component would give "|". The parser refuses "|" in names, so the joined text of a parsed path
// can be read only one way.
std::string joined(const std::vector<std::string>& components) {
  std::string text;
  for (const std::string& c : components) text += "|" + c;
  return text;
}

TEST(ParseDosPathTest, SplitsDriveAndComponents) {
  struct Case {
    const char* text;
    char drive;  // 0: none
    bool absolute;
    const char* components;
    bool trailing;
  } cases[] = {
      {"C:\\DATA\\A.TXT", 'C', true, "|DATA|A.TXT", false},
      {"c:\\data\\a.txt", 'C', true, "|DATA|A.TXT", false},
      {"A.TXT", 0, false, "|A.TXT", false},
      {"D:A.TXT", 'D', false, "|A.TXT", false},
      {"\\", 0, true, "", false},
      {"C:", 'C', false, "", false},
      {"C:\\", 'C', true, "", false},
      {"DATA\\", 0, false, "|DATA", true},
      {"C:/DATA/SUB", 'C', true, "|DATA|SUB", false},
      {"..\\X", 0, false, "|..|X", false},
      {".\\X", 0, false, "|.|X", false},
      {"LONGFILENAME.TEXT", 0, false, "|LONGFILE.TEX", false},
      {"C:\\LONGDIRECTORY\\X", 'C', true, "|LONGDIRE|X", false},
      {"A.", 0, false, "|A", false},
      {"\x80\xff.\x9a", 0, false, "|\x80\xff.\x9a", false},
      {"A-B_C!~$.#@&", 0, false, "|A-B_C!~$.#@&", false},
  };
  for (const Case& c : cases) {
    Result<DosPath> parsed = parse_dos_path(c.text, Wildcards::kRefused);
    ASSERT_TRUE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed->drive.value_or(0), c.drive) << c.text;
    EXPECT_EQ(parsed->absolute, c.absolute) << c.text;
    EXPECT_EQ(joined(parsed->components), c.components) << c.text;
    EXPECT_EQ(parsed->trailing_separator, c.trailing) << c.text;
  }
}

// The less obvious refusals: "..." is neither "." nor ".." and so counts as a name with an empty
// part before its dot, "1:" fails because a drive must be a letter, and "*\" fails even for a
// pattern because a separator follows the wildcard.
TEST(ParseDosPathTest, RefusesWhatDosRefusesAsPathNotFound) {
  const std::string longest = "C:\\" + std::string(252, 'A');  // 255, cut to 8 in the component
  const std::string too_long = longest + "A";
  struct Case {
    // A std::string, not a char pointer as in the other tables, so that the case with a zero byte
    // reaches the parser with all 3 of its characters.
    std::string text;
    Wildcards wildcards;
  } cases[] = {
      {"", Wildcards::kRefused},
      {too_long, Wildcards::kRefused},
      {"C:\\DATA\\\\A.TXT", Wildcards::kRefused},
      {"\\\\", Wildcards::kRefused},
      {"C:\\.TXT", Wildcards::kRefused},
      {"A.B.C", Wildcards::kRefused},
      {"...", Wildcards::kRefused},
      {"A B.TXT", Wildcards::kRefused},
      {"A\"B", Wildcards::kRefused},
      {"A+B", Wildcards::kRefused},
      {"A,B", Wildcards::kRefused},
      {"A;B", Wildcards::kRefused},
      {"A<B", Wildcards::kRefused},
      {"A=B", Wildcards::kRefused},
      {"A>B", Wildcards::kRefused},
      {"A[B", Wildcards::kRefused},
      {"A]B", Wildcards::kRefused},
      {"A|B", Wildcards::kRefused},
      {"X\\A:B", Wildcards::kRefused},
      {std::string("A\tB"), Wildcards::kRefused},
      {std::string("A\0B", 3), Wildcards::kRefused},
      {"1:\\X", Wildcards::kRefused},
      {"*.TXT", Wildcards::kRefused},
      {"A?.TXT", Wildcards::kRefused},
      {"*\\A.TXT", Wildcards::kInLastComponent},
      {"DA?A\\*.*", Wildcards::kInLastComponent},
      {"*\\", Wildcards::kInLastComponent},
  };
  for (const Case& c : cases) {
    Result<DosPath> parsed = parse_dos_path(c.text, c.wildcards);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), DosError::kPathNotFound) << c.text;
  }
  // The limit counts the text as written, before the cut to 8.3: 255 characters pass, so the
  // refusal of too_long above comes from its one extra character and not from the long component.
  EXPECT_TRUE(parse_dos_path(longest, Wildcards::kRefused).ok());
}

TEST(ParseDosPathTest, TakesWildcardsInTheLastComponentOfAPattern) {
  Result<DosPath> parsed = parse_dos_path("C:\\DATA\\*.TXT", Wildcards::kInLastComponent);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(joined(parsed->components), "|DATA|*.TXT");
  // A wildcard counts as one character in the cut: "a?longname" has 10 characters and keeps 8,
  // "t*xt" has 4 and keeps 3.
  parsed = parse_dos_path("a?longname.t*xt", Wildcards::kInLastComponent);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(joined(parsed->components), "|A?LONGNA.T*X");
}

TEST(ResolveDosPathTest, AppliesCurrentDirectoryDotsAndRoot) {
  // Two levels deep, so in the case with four ".." the first two reach the root and the other two
  // stay there.
  const DrivePath cwd = {"DATA", "SUB"};
  struct Case {
    const char* text;
    const char* path;
    bool names_entry;
  } cases[] = {
      {"A.TXT", "|DATA|SUB|A.TXT", true},
      {"\\A.TXT", "|A.TXT", true},
      {"..\\A.TXT", "|DATA|A.TXT", true},
      {"..\\..\\..\\..\\A.TXT", "|A.TXT", true},
      {"\\..\\..\\A.TXT", "|A.TXT", true},
      {".\\A.TXT", "|DATA|SUB|A.TXT", true},
      {"..", "|DATA", false},
      {".", "|DATA|SUB", false},
      {"C:", "|DATA|SUB", false},
      {"\\", "", false},
      {"X\\", "|DATA|SUB|X", false},
      {"X\\..\\Y", "|DATA|SUB|Y", true},
  };
  for (const Case& c : cases) {
    Result<DosPath> parsed = parse_dos_path(c.text, Wildcards::kRefused);
    ASSERT_TRUE(parsed.ok()) << c.text;
    Result<ResolvedPath> resolved = resolve_dos_path(*parsed, 'C', cwd);
    ASSERT_TRUE(resolved.ok()) << c.text;
    EXPECT_EQ(resolved->drive, 'C');
    EXPECT_EQ(joined(resolved->path), c.path) << c.text;
    EXPECT_EQ(resolved->names_entry, c.names_entry) << c.text;
  }
}

TEST(ParseDosPathTest, TakesPathsUpTo255CharactersAnd78ForDosAsItWas) {
  struct Case {
    std::size_t length;
    std::size_t limit;
    bool taken;
  } cases[] = {{78, kStrictDosPathLength, true},
               {79, kStrictDosPathLength, false},
               {79, kMaxPathLength, true},
               {255, kMaxPathLength, true},
               {256, kMaxPathLength, false}};
  for (const Case& c : cases) {
    // "C:" and components of "\\ABCDEFGH", the last one cut to the length asked.
    std::string text = "C:";
    while (text.size() < c.length) text += "\\ABCDEFGH";
    // For 78 the loop stops at 2 + 9 * 9 = 83 characters, and the cut leaves "\ABC" as the last
    // component.
    text.resize(c.length);
    // Length 255 is 2 + 28 * 9 + 1, so the cut ends on a separator. Replacing it keeps the length
    // and avoids a trailing separator; the last component becomes "ABCDEFGHX", which the parser
    // cuts back to 8.
    if (text.back() == '\\') text.back() = 'X';
    Result<DosPath> parsed = parse_dos_path(text, Wildcards::kRefused, c.limit);
    EXPECT_EQ(parsed.ok(), c.taken) << c.length << " of " << c.limit;
    if (!parsed.ok()) continue;
    EXPECT_EQ(resolve_dos_path(*parsed, 'C', {}, c.limit).ok(), c.taken)
        << c.length << " of " << c.limit;
  }
}

TEST(ResolveDosPathTest, RefusesAnAbsoluteFormBeyondTheLimit) {
  // Each text is short, but the current directory makes the whole path too long.
  const DrivePath deep(8, "ABCDEFGH");  // "\ABCDEFGH" eight times: 72 characters
  // Both texts parse under the default limit, so a refusal further down can come only from
  // resolving.
  Result<DosPath> fits = parse_dos_path("ABC", Wildcards::kRefused);
  Result<DosPath> too_long = parse_dos_path("ABCD", Wildcards::kRefused);
  ASSERT_TRUE(fits.ok() && too_long.ok());
  EXPECT_TRUE(resolve_dos_path(*fits, 'C', deep, kStrictDosPathLength).ok());  // 2 + 72 + 4 = 78
  // One character more than the case above: 2 + 72 + 5 = 79.
  Result<ResolvedPath> refused = resolve_dos_path(*too_long, 'C', deep, kStrictDosPathLength);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), DosError::kPathNotFound);
}

TEST(DosPathTextTest, WritesFromTheRoot) {
  EXPECT_EQ(dos_path_text({}), "\\");
  EXPECT_EQ(dos_path_text({"DATA"}), "\\DATA");
  EXPECT_EQ(dos_path_text({"DATA", "SUB.X"}), "\\DATA\\SUB.X");
}

}  // namespace
}  // namespace dos

namespace dos {
namespace {

// Any text at all: a clear refusal or a path of valid 8.3 components, never more.
TEST(ParseDosPathTest, AnyTextGivesARefusalOrValidComponents) {
  static const char kCharacters[] = "aZ09.\\/:*? |<>\"+,;=[]~!\x01\x80\xff";
  // The zero byte is added by hand because the length given to the constructor leaves out the
  // literal's terminator.
  const std::string alphabet = std::string(kCharacters, sizeof kCharacters - 1) + '\0';
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  // Unsigned arithmetic wraps modulo 2^32, which the generator relies on.
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 20000; ++round) {
    std::string text(next() % 90, ' ');
    // The lowest bits of such a generator repeat after very few steps, so they are shifted out
    // before a character is picked.
    for (char& c : text) c = alphabet[(next() >> 8) % alphabet.size()];
    for (Wildcards wildcards : {Wildcards::kRefused, Wildcards::kInLastComponent}) {
      Result<DosPath> parsed = parse_dos_path(text, wildcards);
      if (!parsed.ok()) {
        EXPECT_EQ(parsed.error(), DosError::kPathNotFound);
        continue;
      }
      EXPECT_LE(text.size(), kMaxPathLength);
      for (std::size_t i = 0; i < parsed->components.size(); ++i) {
        const std::string& component = parsed->components[i];
        ASSERT_FALSE(component.empty());
        if (component == "." || component == "..") continue;
        const std::size_t dot = component.find('.');
        // Without a dot the whole component is the name. In "ABCDEFGH.TXT" the dot is at 8, which
        // leaves 12 - 8 - 1 = 3 for the extension.
        EXPECT_LE(dot == std::string::npos ? component.size() : dot, 8u) << text;
        if (dot != std::string::npos) {
          EXPECT_LE(component.size() - dot - 1, 3u) << text;
        }
        for (char c : component) {
          EXPECT_FALSE(c >= 'a' && c <= 'z') << text;
          EXPECT_EQ(std::string(" |<>\"+,;=[]:\\/").find(c), std::string::npos) << text;
          // The cast matters where char is signed: 0x80 and 0xFF are allowed in names but would
          // compare as negative. This check also catches a zero byte, which the search above does
          // not look for.
          EXPECT_GE(static_cast<unsigned char>(c), 0x20) << text;
          const bool last = i + 1 == parsed->components.size();
          if (c == '*' || c == '?') {
            EXPECT_TRUE(last && wildcards == Wildcards::kInLastComponent) << text;
          }
        }
      }
      Result<ResolvedPath> resolved = resolve_dos_path(*parsed, 'C', {});
      if (resolved.ok()) {
        // The 2 stands for the drive letter and colon, which dos_path_text leaves out but the
        // limit counts.
        EXPECT_LE(2 + dos_path_text(resolved->path).size(), kMaxPathLength);
        for (const std::string& component : resolved->path) {
          EXPECT_NE(component, ".");
          EXPECT_NE(component, "..");
        }
      }
    }
  }
}

}  // namespace
}  // namespace dos
