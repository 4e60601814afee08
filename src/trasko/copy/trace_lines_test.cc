/*
 * Compares the trace lines character by character, blanks included, for ordinary, zero and
 * negative words.
 */
#include "trasko/copy/trace_lines.h"

#include <gtest/gtest.h>

namespace trasko {
namespace {

TEST(TraceLinesTest, StampDumpPairsEveryField) {
  // The size 70000 is 1 * 65536 + 4464, so its low word shows in the first line and its high word
  // in the second.
  const FileStamp source{94, 7, 1, 12, 30, 58, 70000, 0x20};
  const FileStamp dest{93, 1, 2, 3, 4, 6, 5, 0x21};
  EXPECT_EQ(stamp_dump_header(source, dest),
            "Header  94 = 93  7 = 1  1 = 2  12 = 3  30 = 4  58 = 6  4464 = 5 ");
  EXPECT_EQ(stamp_dump_name(source, dest, "C:\\DATA\\A.TXT"),
            "        1 = 0  32 = 33 Name C:\\DATA\\A.TXT");
}

TEST(TraceLinesTest, MissingDestinationShowsZeros) {
  const FileStamp source{100, 12, 31, 23, 59, 0, 3, 0x01};
  EXPECT_EQ(stamp_dump_header(source, FileStamp{}),
            "Header  100 = 0  12 = 0  31 = 0  23 = 0  59 = 0  0 = 0  3 = 0 ");
}

TEST(TraceLinesTest, SizeWordsAreSigned) {
  // 0x8000FFFF: high word -32768, low word -1.
  const FileStamp source{80, 1, 1, 0, 0, 0, 0x8000FFFFu, 0};
  // A minus sign takes the place of the leading blank, hence -1 =-1.
  EXPECT_EQ(stamp_dump_header(source, source),
            "Header  80 = 80  1 = 1  1 = 1  0 = 0  0 = 0  0 = 0 -1 =-1 ");
  EXPECT_EQ(stamp_dump_name(source, source, "X"), "       -32768 =-32768  0 = 0 Name X");
}

TEST(TraceLinesTest, ResultCodeLine) {
  EXPECT_EQ(result_code_line(70000, 70000), "Result code  1 = 1   4464 = 4464 ");
  // 40000 is above 32767 and prints as 40000 - 65536 = -25536.
  EXPECT_EQ(result_code_line(40000, 0), "Result code  0 = 0  -25536 = 0 ");
}

}  // namespace
}  // namespace trasko
