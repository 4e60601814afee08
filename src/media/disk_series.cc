#include "media/disk_series.h"

#include <string>
#include <system_error>

#include "media/nbd_disk.h"

namespace media {

std::optional<DiskSeries> DiskSeries::parse(std::string_view text) {
  DiskSeries series;
  // An existing file is that one image, whatever its name holds ("Island, Disk 1.img"); so is an
  // export of an NBD server, whose address may hold ',' and '#'.
  std::error_code missing;
  if (is_nbd_uri(text) ||
      (!text.empty() && std::filesystem::exists(std::filesystem::path(text), missing))) {
    series.listed_.emplace_back(std::string(text));
    return series;
  }
  std::vector<std::string> items;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string_view item = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (item.empty()) return std::nullopt;
    items.emplace_back(item);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Only the file name of the last disk may number the disks; a '#' in a directory name is a
  // plain character.
  std::string& last = items.back();
  const size_t name_start =
      last.find_last_of('/') == std::string::npos ? 0 : last.find_last_of('/') + 1;
  // A name that holds '#' but names an existing file is that file ("Game #1.img").
  std::error_code error;
  if (last.find('#', name_start) != std::string::npos &&
      !std::filesystem::exists(std::filesystem::path(last), error)) {
    series.pattern_ = last;
    items.pop_back();
  }
  for (std::string& item : items) series.listed_.emplace_back(std::move(item));
  return series;
}

std::optional<std::filesystem::path> DiskSeries::disk(uint32_t n) const {
  if (n < listed_.size()) return listed_[n];
  if (pattern_.empty()) return std::nullopt;
  const uint64_t number = static_cast<uint64_t>(n - listed_.size()) + 1;
  // The last run of '#' in the file name holds the number, zero-padded to the run's width.
  const size_t name_start =
      pattern_.find_last_of('/') == std::string::npos ? 0 : pattern_.find_last_of('/') + 1;
  const size_t run_end = pattern_.find_last_of('#') + 1;
  size_t run_start = run_end - 1;
  while (run_start > name_start && pattern_[run_start - 1] == '#') --run_start;
  std::string digits = std::to_string(number);
  const size_t width = run_end - run_start;
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  std::string name = pattern_;
  name.replace(run_start, width, digits);
  return std::filesystem::path(name);
}

}  // namespace media
