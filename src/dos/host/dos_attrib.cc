#include "dos/host/dos_attrib.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace dos {
namespace {

// Samba marks the attribute field of records version 3 on as present with this flag.
constexpr uint32_t kAttribValid = 0x1;

// Reads the "0x..." text; nullopt for anything else.
std::optional<uint32_t> parse_hex_text(std::string_view text) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  uint32_t value = 0;
  const char* first = text.data() + 2;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, value, 16);
  if (error != std::errc() || end != last) return std::nullopt;
  return value;
}

// Little-endian fields of the binary record at NDR-aligned offsets, checked against the end.
class RecordReader {
 public:
  explicit RecordReader(std::span<const uint8_t> data, size_t offset)
      : data_(data), offset_(offset) {}

  std::optional<uint16_t> u16() {
    align(2);
    if (offset_ + 2 > data_.size()) return std::nullopt;
    const auto v = static_cast<uint16_t>(data_[offset_] | data_[offset_ + 1] << 8);
    offset_ += 2;
    return v;
  }
  std::optional<uint32_t> u32() {
    align(4);
    if (offset_ + 4 > data_.size()) return std::nullopt;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | data_[offset_ + static_cast<size_t>(i)];
    offset_ += 4;
    return v;
  }
  // Moves to the next multiple of n, as NDR aligns a union or a structure.
  void align(size_t n) { offset_ = (offset_ + n - 1) / n * n; }

 private:
  std::span<const uint8_t> data_;
  size_t offset_;
};

// The attribute word of the binary record after the hex string, nullopt when the record is
// short, of an unknown version or says that it holds no attribute.
std::optional<uint32_t> parse_binary_record(std::span<const uint8_t> value, size_t offset) {
  RecordReader reader(value, offset);
  const std::optional<uint16_t> version = reader.u16();
  if (!version) return std::nullopt;
  // The union, aligned to 4, repeats the version as its discriminant; older writers left it out.
  RecordReader with_level = reader;
  with_level.align(4);
  if (with_level.u16() == version) reader = with_level;
  switch (*version) {
    case 1:
    case 0xFFFF:
      return reader.u32();
    case 2:
    case 3:
    case 4:
    case 5: {
      const std::optional<uint32_t> flags = reader.u32();
      const std::optional<uint32_t> attrib = reader.u32();
      if (!flags || !attrib) return std::nullopt;
      // Version 2 has no validity flags, only flags of its own.
      if (*version >= 3 && (*flags & kAttribValid) == 0) return std::nullopt;
      return attrib;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<uint8_t> parse_dos_attrib(std::span<const uint8_t> value) {
  const auto nul = std::find(value.begin(), value.end(), uint8_t{0});
  const std::string_view text(reinterpret_cast<const char*>(value.data()),
                              static_cast<size_t>(nul - value.begin()));
  const std::optional<uint32_t> from_text = parse_hex_text(text);
  if (nul != value.end() && nul + 1 != value.end()) {
    const size_t record = static_cast<size_t>(nul - value.begin()) + 1;
    if (const std::optional<uint32_t> word = parse_binary_record(value, record)) {
      return static_cast<uint8_t>(*word & 0xFF);
    }
  }
  if (from_text) return static_cast<uint8_t>(*from_text & 0xFF);
  return std::nullopt;
}

std::string format_archived_stamp(const ContentStamp& stamp) {
  std::string nanoseconds = std::to_string(stamp.nanoseconds);
  nanoseconds.insert(0, 9 - std::min<size_t>(9, nanoseconds.size()), '0');
  return std::to_string(stamp.seconds) + "." + nanoseconds + " " + std::to_string(stamp.size);
}

uint8_t archive_after_changes(uint8_t stored,
                              std::optional<std::span<const uint8_t>> archived_value,
                              const ContentStamp& now) {
  constexpr uint8_t kArchive = 0x20;
  if ((stored & kArchive) != 0 || !archived_value) return stored;
  const std::string_view text(reinterpret_cast<const char*>(archived_value->data()),
                              archived_value->size());
  if (text == format_archived_stamp(now)) return stored;
  return static_cast<uint8_t>(stored | kArchive);
}

std::string format_dos_attrib(uint8_t attribute) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "0x";
  if (attribute >= 0x10) text.push_back(kHex[attribute >> 4]);
  text.push_back(kHex[attribute & 0xF]);
  return text;
}

}  // namespace dos
