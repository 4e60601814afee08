#pragma once

namespace dos {

// The letters a to z as A to Z; every other byte (code page 437 letters among them) unchanged, as
// DOS upper-cases names, drive letters and keys.
constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace dos
