/*
 * Turns copy events and format tracks into text for the console's progress line. A copy is
 * announced by reading, advanced by written and ended by closed; a format reports through
 * formatting_track alone. Both share one start time and one last-drawn time, which due compares
 * with the clock to decide whether a line is drawn. Writes count only while a copy is open.
 */
#include "app/transfer_progress.h"

#include <cstdio>
#include <utility>

namespace app {
namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
// A line shows only for an operation that takes longer than this, so short copies stay quiet.
constexpr int64_t kQuietNs = kNsPerSecond;
constexpr int64_t kRefreshNs = kNsPerSecond / 10;

std::string amount(uint64_t bytes) {
  char text[32];
  constexpr double kKilo = 1024.0;
  const auto value = static_cast<double>(bytes);
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
  } else if (value < kKilo * kKilo) {
    std::snprintf(text, sizeof text, "%.1f KB", value / kKilo);
  } else if (value < kKilo * kKilo * kKilo) {
    std::snprintf(text, sizeof text, "%.1f MB", value / (kKilo * kKilo));
  } else {
    std::snprintf(text, sizeof text, "%.2f GB", value / (kKilo * kKilo * kKilo));
  }
  return text;
}

// Hours appear only from 3600 seconds on: 6 gives 0:06, 5000 gives 1:23:20.
std::string duration(uint64_t seconds) {
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                  static_cast<unsigned long long>(seconds / 3600),
                  static_cast<unsigned long long>(seconds / 60 % 60),
                  static_cast<unsigned long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
  }
  return text;
}

}  // namespace

std::string copy_progress_line(std::string_view name, uint64_t done, uint64_t total,
                               int64_t elapsed_ns) {
  std::string line(name);
  line += "  " + amount(done) + " of " + amount(total);
  // Without time or bytes there is no rate to show, and the time left below would divide by zero.
  if (elapsed_ns <= 0 || done == 0) return line;
  const double seconds = static_cast<double>(elapsed_ns) / kNsPerSecond;
  const double rate = static_cast<double>(done) / seconds;
  line += "  " + amount(static_cast<uint64_t>(rate)) + "/s";
  // The test also keeps the unsigned difference from wrapping when more than the announced size
  // was written.
  if (total > done) {
    // Adding 0.5 rounds to the nearest second, as the cast only cuts off: 36 MB at 6 MB/s gives
    // 6.5, cut to 6.
    const auto left = static_cast<uint64_t>(static_cast<double>(total - done) / rate + 0.5);
    line += "  " + duration(left) + " left";
  }
  return line;
}

std::string format_progress_line(char drive, int cylinder, int head, int cylinders) {
  std::string line = "Formatting ";
  line += drive;
  line += ": track " + std::to_string(cylinder);
  if (cylinders > 0) line += " of " + std::to_string(cylinders);
  line += ", side " + std::to_string(head);
  return line;
}

TransferProgress::TransferProgress(console::Console& console, std::function<int64_t()> clock)
    : console_(console), clock_(std::move(clock)) {}

void TransferProgress::start() {
  started_ns_ = clock_();
  // Zero stands for no line drawn yet, so the refresh interval does not hold back the first one.
  shown_ns_ = 0;
}

// A true answer also records now as the last drawing time, so ask once per event and draw on true.
bool TransferProgress::due(int64_t now) {
  if (now - started_ns_ < kQuietNs) return false;
  if (shown_ns_ != 0 && now - shown_ns_ < kRefreshNs) return false;
  shown_ns_ = now;
  return true;
}

void TransferProgress::reading(std::string_view path, uint32_t size) {
  start();
  copying_ = true;
  name_ = std::string(path);
  total_ = size;
  done_ = 0;
}

void TransferProgress::written(uint32_t count) {
  if (!copying_) return;
  done_ += count;
  const int64_t now = clock_();
  if (due(now)) console_.show_progress(copy_progress_line(name_, done_, total_, now - started_ns_));
}

// An empty file ends at its first close, since 0 bytes of 0 are done.
void TransferProgress::closed() {
  // The copy's source closes first, its copy after: the copy ends with the second.
  if (copying_ && done_ >= total_) copying_ = false;
}

void TransferProgress::formatting_track(char drive, int cylinder, int head, int cylinders) {
  // The diskette services pass no DOS operation that would write out held-back output.
  console_.flush_if_due();
  copying_ = false;
  // Track 0, side 0 begins a new format, so its quiet second counts from here.
  if (cylinder == 0 && head == 0) start();
  if (due(clock_())) console_.show_progress(format_progress_line(drive, cylinder, head, cylinders));
}

}  // namespace app
