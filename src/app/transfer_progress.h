#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "dos/transfer_observer.h"

namespace app {

// The progress line of a copy: the file's name, the bytes done of its size, the rate and the time
// left, such as "C:\DATA\BIG.DAT  12.0 MB of 48.0 MB  6.0 MB/s  0:06 left". elapsed_ns is the
// time since the copy began.
std::string copy_progress_line(std::string_view name, uint64_t done, uint64_t total,
                               int64_t elapsed_ns);
// The progress line of a format: the drive and the track, such as "Formatting A: track 12 of 80".
// cylinders is 0 when the number of tracks is not known.
std::string format_progress_line(char drive, int cylinder, int head, int cylinders);

// Shows the progress of copies and formats on the console's progress line once one has taken a
// second, and then at most ten times a second. A copy is told through the DOS services' transfer
// observer, a format track by track.
class TransferProgress final : public dos::TransferObserver {
 public:
  // clock: nanoseconds of a monotonic clock.
  TransferProgress(console::Console& console, std::function<int64_t()> clock);

  void reading(std::string_view path, uint32_t size) override;
  void written(uint32_t count) override;
  void closed() override;

  // One track of a format is about to be formatted. Also writes out output held back too long.
  void formatting_track(char drive, int cylinder, int head, int cylinders);

 private:
  // Starts an operation at the present instant.
  void start();
  // True when the line should be drawn now.
  bool due(int64_t now);

  console::Console& console_;
  const std::function<int64_t()> clock_;
  int64_t started_ns_ = 0;
  int64_t shown_ns_ = 0;
  bool copying_ = false;
  std::string name_;
  uint64_t total_ = 0;
  uint64_t done_ = 0;
};

}  // namespace app
