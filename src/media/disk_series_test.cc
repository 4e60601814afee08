/*
 * Checks how the text of a drive becomes a sequence of image names, and what disk(n) gives within
 * a list and past its end. The parameterized test parses each text and asks for its first disks in
 * order; the others cover refused texts, wide numbers, the fixed list and a series made by
 * default. parse looks at the file system, so the expectations hold only while files such as
 * "backup#.img" do not exist in the working directory.
 */
#include "media/disk_series.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/test_names.h"

namespace media {
namespace {

struct SeriesCase {
  std::string text;
  std::vector<std::string> disks;  // the first disks of the series, in order
  bool open_ended;
};

class DiskSeriesTest : public ::testing::TestWithParam<SeriesCase> {};

TEST_P(DiskSeriesTest, NamesTheDisksInOrder) {
  const SeriesCase& c = GetParam();
  auto series = DiskSeries::parse(c.text);
  ASSERT_TRUE(series.has_value());
  EXPECT_EQ(series->open_ended(), c.open_ended);
  for (uint32_t n = 0; n < c.disks.size(); ++n) {
    auto disk = series->disk(n);
    ASSERT_TRUE(disk.has_value()) << n;
    EXPECT_EQ(disk->string(), c.disks[n]) << n;
  }
  // A fixed list must end right after its last disk; an open series has no such end to test.
  if (!c.open_ended) {
    EXPECT_FALSE(series->disk(static_cast<uint32_t>(c.disks.size())).has_value());
  }
}

// A listed file before the pattern takes disk 0 and the numbering starts after it: for "first.img"
// and "more#.img", disk 1 has number 1 - 1 + 1 = 1, hence more1.img.
INSTANTIATE_TEST_SUITE_P(
    Texts, DiskSeriesTest,
    ::testing::Values(SeriesCase{"a.img", {"a.img"}, false},
                      SeriesCase{"a.img,b.img,c.img", {"a.img", "b.img", "c.img"}, false},
                      SeriesCase{
                          "backup#.img", {"backup1.img", "backup2.img", "backup3.img"}, true},
                      SeriesCase{"disk##.img", {"disk01.img", "disk02.img"}, true},
                      SeriesCase{"/tmp/x/first.img,/tmp/x/more#.img",
                                 {"/tmp/x/first.img", "/tmp/x/more1.img", "/tmp/x/more2.img"},
                                 true},
                      SeriesCase{"/tmp/d#/a.img", {"/tmp/d#/a.img"}, false},
                      SeriesCase{"#.img", {"1.img", "2.img"}, true}),
    testkit::numbered_by(&SeriesCase::text));

TEST(DiskSeriesParse, AnEmptyItemNamesNoImage) {
  for (const char* text : {"", ",", "a.img,", ",a.img", "a.img,,b.img"}) {
    EXPECT_FALSE(DiskSeries::parse(text).has_value()) << text;
  }
}

TEST(DiskSeriesParse, AnOpenSeriesHasNoEndAndWidensPastItsRun) {
  auto series = DiskSeries::parse("d#.img");
  ASSERT_TRUE(series.has_value());
  // Disk 9 has number 10, two digits for a run of one '#'; the whole number replaces the run.
  EXPECT_EQ(series->disk(9)->string(), "d10.img");
  EXPECT_EQ(series->disk(998)->string(), "d999.img");
  EXPECT_TRUE(series->listed().empty());
}

TEST(DiskSeriesParse, ListsTheFixedImages) {
  auto series = DiskSeries::parse("a.img,b.img");
  ASSERT_TRUE(series.has_value());
  ASSERT_EQ(series->listed().size(), 2u);
  EXPECT_EQ(series->listed()[1].string(), "b.img");
}

TEST(DiskSeriesParse, NoSeriesIsAnEmptyDrive) {
  DiskSeries series;
  EXPECT_FALSE(series.disk(0).has_value());
  EXPECT_FALSE(series.open_ended());
}

}  // namespace
}  // namespace media
