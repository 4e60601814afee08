#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace media {

// The disks that are inserted one after another in a floppy drive: a comma-separated list of image
// files ("a.img,b.img"), or an open numbered series where a run of '#' in the last name stands for
// the disk number ("backup#.img" is backup1.img, backup2.img, ...; "disk##.img" is disk01.img,
// ...). An existing file is that one image, whatever its name holds ("Island, Disk 1.img"); so is a
// last name that holds '#' and names an existing file ("Game #1.img,Game #2.img" is two disks).
class DiskSeries {
 public:
  DiskSeries() = default;  // no disks: an empty drive
  // Parses the text of --drive. Nothing when it names no image (an empty item).
  static std::optional<DiskSeries> parse(std::string_view text);

  // The image file of disk n (0 for the first); nothing past the end of a fixed list.
  std::optional<std::filesystem::path> disk(uint32_t n) const;
  bool open_ended() const { return !pattern_.empty(); }
  // Every image file of a fixed list (for the test that one image is never mounted twice).
  const std::vector<std::filesystem::path>& listed() const { return listed_; }

 private:
  std::vector<std::filesystem::path> listed_;
  std::string pattern_;  // the last name with its run of '#', for an open series
};

}  // namespace media
