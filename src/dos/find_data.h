#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dos/drive.h"

namespace dos {

// File attribute bits as DOS keeps them.
inline constexpr uint8_t kAttrReadOnly = 0x01;
inline constexpr uint8_t kAttrHidden = 0x02;
inline constexpr uint8_t kAttrSystem = 0x04;
inline constexpr uint8_t kAttrVolumeLabel = 0x08;
inline constexpr uint8_t kAttrDirectory = 0x10;
inline constexpr uint8_t kAttrArchive = 0x20;

// Where a find first/next stands between calls: what DOS keeps in the reserved bytes of the find
// area. Owned by the front end; the program never looks inside.
struct SearchState {
  bool active = false;
  char drive = 0;                      // drive letter of the search
  std::vector<std::string> directory;  // drive-relative directory, 8.3 components
  std::array<char, 11> pattern{};      // FCB form: 8 name and 3 extension characters, '?' wild
  uint8_t attributes = 0;              // the attribute mask of the search
  uint32_t next_index = 0;             // position in the directory's find order
  std::string last_name;               // the entry's name at next_index - 1, whole
  // The listing the search goes on over while the drive's listing generation has not moved.
  Listing listing;
  std::optional<uint64_t> generation;
};

// The DOS find result (the 43-byte area of function 4Eh/4Fh): the fields the program reads.
struct FindData {
  uint8_t attribute = 0;
  uint16_t time = 0;  // DOS time word: hour << 11 | minute << 5 | second / 2
  uint16_t date = 0;  // DOS date word: (year - 1980) << 9 | month << 5 | day
  uint32_t size = 0;
  std::array<char, 13> name{};  // NUL-ended 8.3 name as DOS shows it, such as "README.TXT"
  SearchState search;

  std::string name_string() const { return std::string(name.data()); }
};

}  // namespace dos
