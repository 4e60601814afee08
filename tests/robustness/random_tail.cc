/*
 * Builds pseudo-random command tails and key answers by drawing pieces from fixed tables. A tail
 * starts as a list of operands, gets switches inserted at random places, is joined with varying
 * separators and may then be damaged with odd bytes or padding. All draws come from the one
 * generator in TailMaker, so adding a draw, resizing a table or calling the methods in another
 * order changes what a seed produces afterwards.
 */
#include "tests/robustness/random_tail.h"

#include <iterator>
#include <string_view>
#include <vector>

namespace robustness {
namespace {

// N is deduced from the table, and the modulo keeps an index beyond the end within it.
template <size_t N>
std::string_view pick(const std::string_view (&items)[N], size_t index) {
  return items[index % N];
}

// The operands and switches of real jobs, picked half the time so that most runs copy something.
constexpr std::string_view kCommonSources[] = {
    "C:\\DATA\\*.*", "C:\\*.*", "C:\\BIG\\*.*", "A:*.*", "D:\\*.*", "C:\\DATA\\*.TXT",
};
constexpr std::string_view kCommonDestinations[] = {
    "A:", "A:\\NEW\\", "D:\\OUT", "D:\\", "D:\\NEW\\DEEP\\ER\\", "D:\\DATA\\",
};
constexpr std::string_view kCommonSwitches[] = {
    "/U", "/P", "/I", "/A", "/B", "/E", "/F", "/V", "/Y", "/T",
};

// Entries also found in the common table come up more often: C:\DATA\*.* has 1/2 * 1/6 + 1/2 *
// 1/30, about one source in ten.
constexpr std::string_view kSources[] = {
    "C:\\DATA\\*.*",
    "C:\\DATA\\*.TXT",
    "C:\\DATA",
    "C:\\DATA\\",
    "C:\\*.*",
    "C:",
    "C:\\",
    "C:\\DATA\\?????.??T",
    "C:\\DATA\\A*",
    "C:\\DATA\\*.",
    "C:\\DATA\\SUB\\DEEP\\*.*",
    "C:\\..\\..\\*.*",
    "C:\\DATA\\..\\..\\..\\*.*",
    "C:\\LONGDIRE\\*.*",
    "C:\\LONGDIRECTORYNAME\\ALONGFILENAME.TEXT",
    "C:\\NOWHERE\\*.*",
    "C:\\OUTLINK\\*.*",
    "C:\\DATA\\LINK.TXT",
    "C:\\DATA\\READONLY.TXT",
    "c:\\data\\*.*",
    "A:*.*",
    "A:\\",
    "A:",
    "A:\\SUB\\*.*",
    "D:\\*.*",
    "D:\\OUT\\*.*",
    "*.*",
    "..\\*.*",
    "B:*.*",
    "E:\\*.*",
};

constexpr std::string_view kDestinations[] = {
    "A:",
    "A:\\",
    "A:\\NEW",
    "A:\\NEW\\",
    "A:\\SUB\\..\\..\\X",
    "D:",
    "D:\\",
    "D:\\OUT",
    "D:\\OUT\\",
    "D:\\OUT\\ONE.TXT",
    "D:\\NEW\\DEEP\\ER\\",
    "D:\\..\\..\\ESCAPE",
    "D:\\..\\..\\..\\",
    "D:..\\..\\",
    "..\\..\\..",
    "..",
    ".",
    "OUT",
    "D:\\OUT*",
    "D:\\O?T",
    "D:\\AVERYLONGDIRECTORYNAME\\ANOTHERLONGNAME.TEXT",
    "D:\\A\\B\\C\\D\\E\\F\\G\\H\\I\\J\\K\\L\\M\\N\\O\\P\\Q\\R\\S\\T\\U\\V\\W\\X\\Y\\Z\\1\\2\\3",
    "D:\\DATA.TXT\\",
    "D:\\CON",
    "D:\\NUL\\",
    "d:\\out",
    "B:",
    "E:\\",
    "Z:",
    "A:\\SUB\\NEW",
};

// /AUTHOR must stay last, because a_switch() leaves it out of a redraw by shortening the range by
// one.
constexpr std::string_view kSwitches[] = {
    "/A",
    "/B",
    "/C",
    "/E",
    "/G",
    "/H",
    "/I",
    "/L",
    "/N",
    "/O",
    "/P",
    "/R",
    "/S",
    "/T",
    "/U",
    "/W",
    "/X",
    "/Y",
    "/Z",
    "/F",
    "/FF",
    "/F720K",
    "/F1.44M",
    "/F360",
    "/FF1.2M",
    "/F-720",
    "/F.",
    "/F-",
    "/F99999999999999999999999999999999999999999",
    "/F0.00000001",
    "/FF720/U",
    "/V",
    "/VBACKUP",
    "/V DISK",
    "/VA*B",
    "/VLONGERTHANELEVEN",
    "/V.",
    "/Q",
    "/9",
    "//",
    "/",
    "/u",
    "/e",
    "/AUTHOR",
};

// NUL needs its explicit length: built from a plain literal, the view would end before it and be
// empty.
constexpr std::string_view kOddBytes[] = {
    std::string_view("\0", 1),
    "\t",
    "\x01",
    "\x1a",
    "\x1b",
    "\x7f",
    "\x80",
    "\xe5",
    "\xff",
    "\"",
    "|",
    "<",
    ">",
    "+",
    ",",
    ";",
    "=",
    "[",
    "]",
    ":",
    "\\",
    ".",
    "?",
};

}  // namespace

std::string TailMaker::source() {
  if (chance(50)) return std::string(pick(kCommonSources, below(std::size(kCommonSources))));
  return std::string(pick(kSources, below(std::size(kSources))));
}

std::string TailMaker::destination() {
  if (chance(50)) {
    return std::string(pick(kCommonDestinations, below(std::size(kCommonDestinations))));
  }
  return std::string(pick(kDestinations, below(std::size(kDestinations))));
}

std::string TailMaker::a_switch() {
  // /AUTHOR ends every run at once: keep it rare so that the jobs themselves run.
  if (chance(40)) return std::string(pick(kCommonSwitches, below(std::size(kCommonSwitches))));
  size_t index = below(std::size(kSwitches));
  // The first draw hits /AUTHOR once in 44 and keeps it one time in ten; otherwise the redraw
  // covers only the 43 entries before it. With the common table taking 40 percent, about one
  // switch in 730 is /AUTHOR.
  if (pick(kSwitches, index) == "/AUTHOR" && !chance(10)) index = below(std::size(kSwitches) - 1);
  return std::string(pick(kSwitches, index));
}

std::string TailMaker::odd_byte() {
  return std::string(pick(kOddBytes, below(std::size(kOddBytes))));
}

// The chances apply in turn: 75 percent one blank, 10 percent nothing, and 7.5 percent each for a
// tab and three blanks.
std::string TailMaker::separator() {
  if (chance(75)) return " ";
  if (chance(40)) return "";  // a switch against an operand
  if (chance(50)) return "\t";
  return "   ";
}

std::string TailMaker::tail() {
  std::vector<std::string> pieces;
  // The operands are drawn independently, so when the source is left out the destination becomes
  // the first operand.
  if (chance(96)) pieces.push_back(source());
  if (chance(94)) pieces.push_back(destination());
  if (chance(5)) pieces.push_back(destination());  // a third word, ignored
  const size_t switches = below(6);
  for (size_t i = 0; i < switches; ++i) {
    // The + 1 lets a switch land after the last piece too: with two operands, positions 0, 1 and 2
    // are possible. Operands keep their order among themselves, and an empty list gives position
    // 0.
    pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(below(pieces.size() + 1)),
                  a_switch());
  }
  std::string text = chance(10) ? " \t " : "";
  for (const std::string& piece : pieces) {
    // The first piece gets no separator unless leading blanks are already there.
    if (!text.empty()) text += separator();
    text += piece;
  }
  // Odd bytes put in, or written over the bytes that are there.
  const size_t odd = chance(25) ? 1 + below(3) : 0;
  for (size_t i = 0; i < odd; ++i) {
    // The position may equal the length, where no byte exists to replace, so that case inserts. An
    // empty text therefore also works.
    const size_t at = below(text.size() + 1);
    if (chance(50) || at == text.size()) {
      text.insert(at, odd_byte());
    } else {
      text.replace(at, 1, odd_byte());
    }
  }
  // The 40 to 99 letters follow the text without a separator, so they usually lengthen its last
  // name or switch.
  if (chance(5)) text += std::string(40 + below(60), 'X');  // past the 127 bytes DOS keeps
  if (chance(10)) text += "  ";                             // trailing blanks stay
  return text;
}

// Draws up to six entries; the extended key adds two bytes, NUL and H, so the string can reach
// twelve bytes and must be read by its size, not up to a NUL.
std::string TailMaker::answers() {
  static constexpr std::string_view kKeys[] = {
      "Y", "N", "\x1b", "\r", "y", std::string_view("\0H", 2), "J", " ", "n",
  };
  std::string keys;
  const size_t count = below(7);
  for (size_t i = 0; i < count; ++i) keys += pick(kKeys, below(std::size(kKeys)));
  return keys;
}

}  // namespace robustness
