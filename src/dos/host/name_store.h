#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace dos {

// Bytes of many short names kept in blocks of a fixed size: a name is added once and read back
// by the position it got. The store grows a block at a time, with no copy of what it holds and
// no spare room beyond the last block.
class NameStore {
 public:
  // The longest run of bytes one name may be.
  static constexpr size_t kBlockSize = 64 * 1024;

  // Adds the bytes (at most kBlockSize, the pieces one after the other) and returns their
  // position.
  uint32_t add(std::string_view first, std::string_view second = {}) {
    const size_t size = first.size() + second.size();
    if (blocks_.empty() || used_ + size > kBlockSize) {
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
      used_ = 0;
    }
    char* to = blocks_.back().get() + used_;
    first.copy(to, first.size());
    second.copy(to + first.size(), second.size());
    const auto position = static_cast<uint32_t>((blocks_.size() - 1) * kBlockSize + used_);
    used_ += size;
    bytes_ += size;
    return position;
  }
  std::string_view at(uint32_t position, size_t size) const {
    return {blocks_[position / kBlockSize].get() + position % kBlockSize, size};
  }
  // The bytes added since the store was made.
  size_t bytes() const { return bytes_; }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;  // of the last block
  size_t bytes_ = 0;
};

}  // namespace dos
