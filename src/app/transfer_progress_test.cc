/*
 * Checks the wording of the progress lines and the moments at which they appear. The line
 * functions depend only on their arguments, so their results are compared with fixed strings. The
 * timing tests send events to a TransferProgress whose clock is moved by hand and whose console
 * records each line, so no test waits for real time.
 */
#include "app/transfer_progress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace app {
namespace {

using ::testing::ElementsAre;

constexpr int64_t kMs = 1'000'000;
constexpr uint64_t kMiB = 1024 * 1024;

struct LineCase {
  const char* name;
  uint64_t done;
  uint64_t total;
  int64_t elapsed_ms;
  const char* line;
};

TEST(CopyProgressLineTest, NameBytesRateAndTimeLeft) {
  // In the first case 12 MiB in 2 s make 6 MiB/s, so the remaining 36 MiB take 6 s. In the last,
  // 1024 MiB in 1000 s make 1.024 MiB/s, printed as 1.0; the 5120 MiB left take 5000 s, which is
  // 1:23:20.
  const LineCase cases[] = {
      {"a quarter after two seconds", 12 * kMiB, 48 * kMiB, 2000,
       "C:\\BIG.DAT  12.0 MB of 48.0 MB  6.0 MB/s  0:06 left"},
      {"done: no time left", 48 * kMiB, 48 * kMiB, 8000,
       "C:\\BIG.DAT  48.0 MB of 48.0 MB  6.0 MB/s"},
      {"nothing yet: no rate", 0, 48 * kMiB, 1500, "C:\\BIG.DAT  0 B of 48.0 MB"},
      {"small amounts", 512, 2048, 1000, "C:\\BIG.DAT  512 B of 2.0 KB  512 B/s  0:03 left"},
      {"gigabytes and hours", 1024 * kMiB, 6 * 1024 * kMiB, 1'000'000,
       "C:\\BIG.DAT  1.00 GB of 6.00 GB  1.0 MB/s  1:23:20 left"},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(copy_progress_line("C:\\BIG.DAT", c.done, c.total, c.elapsed_ms * kMs), c.line)
        << c.name;
  }
}

TEST(FormatProgressLineTest, DriveTrackAndSide) {
  EXPECT_EQ(format_progress_line('A', 12, 1, 80), "Formatting A: track 12 of 80, side 1");
  // With 0 cylinders the total is unknown and its part of the line is left out.
  EXPECT_EQ(format_progress_line('B', 3, 0, 0), "Formatting B: track 3, side 0");
}

// A console that keeps the progress lines it was given.
class ProgressRecorder final : public console::Console {
 public:
  void write(std::string_view) override {}
  void flush() override {}
  bool key_waiting() override { return false; }
  uint8_t read_key() override { return 27; }
  void wait_for_key(uint32_t) override {}
  void bell() override {}
  void save_cursor() override {}
  void restore_cursor() override {}
  void hide_cursor() override {}
  void show_cursor() override {}
  uint32_t ticks() override { return 0; }
  void show_progress(std::string_view line) override { lines.emplace_back(line); }
  void flush_if_due() override { ++flush_checks; }

  std::vector<std::string> lines;
  int flush_checks = 0;
};

class TransferProgressTest : public ::testing::Test {
 protected:
  // Order matters: progress_ refers to console_ and its clock copies now_, so both must be
  // declared before it.
  ProgressRecorder console_;
  // The clock shares this value, so advance_ms changes the time that progress_ reads.
  std::shared_ptr<int64_t> now_ = std::make_shared<int64_t>(5'000 * kMs);
  TransferProgress progress_{console_, [now = now_] { return *now; }};
  void advance_ms(int64_t ms) { *now_ += ms * kMs; }
};

TEST_F(TransferProgressTest, AShortCopyStaysQuiet) {
  progress_.reading("C:\\A.TXT", 100);
  advance_ms(900);
  progress_.written(100);
  // One close for the source and one for the copy; the second finds the copy already ended.
  progress_.closed();
  progress_.closed();
  EXPECT_TRUE(console_.lines.empty());
}

TEST_F(TransferProgressTest, ALongCopyShowsAfterASecondAtMostTenTimesASecond) {
  progress_.reading("C:\\BIG.DAT", 4 * kMiB);
  for (int i = 0; i < 40; ++i) {
    advance_ms(50);  // 40 writes of 100 KiB over two seconds
    progress_.written(100 * 1024);
  }
  ASSERT_FALSE(console_.lines.empty());
  // The first line at one second, after 20 writes.
  EXPECT_EQ(console_.lines.front(),
            copy_progress_line("C:\\BIG.DAT", 20 * 100 * 1024, 4 * kMiB, 1000 * kMs));
  // Writes come 50 ms apart, so the one after a drawn line is too early and the next, exactly 100
  // ms after it, is due.
  EXPECT_EQ(console_.lines.size(), 11u) << "one at 1.0 s, then every 0.1 s up to 2.0 s";
}

TEST_F(TransferProgressTest, EachFileHasItsOwnQuietSecond) {
  progress_.reading("C:\\ONE.DAT", 100);
  advance_ms(2000);
  progress_.written(50);
  ASSERT_EQ(console_.lines.size(), 1u);
  // The clock has not moved since the line just drawn, so the refresh interval holds this one
  // back.
  progress_.written(50);
  progress_.closed();
  // The start time is set anew here: the write below comes 500 ms into this file, not 2500 ms into
  // the first.
  progress_.reading("C:\\TWO.DAT", 100);
  advance_ms(500);
  progress_.written(100);
  EXPECT_EQ(console_.lines.size(), 1u);
}

TEST_F(TransferProgressTest, WritesWithoutAFileReadAreNotShown) {
  advance_ms(3000);
  progress_.written(4096);
  EXPECT_TRUE(console_.lines.empty());
}

TEST_F(TransferProgressTest, AFormatShowsItsTrack) {
  // The five calls fall at 0, 600, 1200, 1250 and 1310 ms. The first two lie within the quiet
  // second, 1200 draws, 1250 is only 50 ms later, and 1310 is 110 ms after the last line and draws
  // again.
  progress_.formatting_track('A', 0, 0, 80);
  advance_ms(600);
  progress_.formatting_track('A', 0, 1, 80);
  advance_ms(600);
  progress_.formatting_track('A', 1, 0, 80);
  advance_ms(50);
  progress_.formatting_track('A', 1, 1, 80);
  advance_ms(60);
  progress_.formatting_track('A', 2, 0, 80);
  EXPECT_THAT(console_.lines, ElementsAre("Formatting A: track 1 of 80, side 0",
                                          "Formatting A: track 2 of 80, side 0"));
  EXPECT_EQ(console_.flush_checks, 5) << "held-back output goes out during a format";
}

}  // namespace
}  // namespace app
