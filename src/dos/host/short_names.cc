#include "dos/host/short_names.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_set>

#include "console/cp437.h"
#include "dos/ascii.h"
#include "dos/utf8.h"

namespace dos {
namespace {

// Which ASCII bytes are name characters: letters, digits and ! # $ % & ' ( ) - @ ^ _ ` { } ~.
constexpr std::array<bool, 128> kNameChars = [] {
  std::array<bool, 128> table{};
  for (char c = 'A'; c <= 'Z'; ++c) table[static_cast<unsigned char>(c)] = true;
  for (char c = 'a'; c <= 'z'; ++c) table[static_cast<unsigned char>(c)] = true;
  for (char c = '0'; c <= '9'; ++c) table[static_cast<unsigned char>(c)] = true;
  for (char c : std::string_view("!#$%&'()-@^_`{}~")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool is_name_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x80 && kNameChars[u];
}

// Writes the characters an alias keeps of one part of a host name to out, at most limit of them,
// and gives their count: name characters upper-cased, blanks and dots dropped, "_" for any other
// character (one for a whole UTF-8 sequence).
std::size_t put_alias_chars(std::string_view part, char* out, std::size_t limit) {
  std::size_t count = 0;
  for (char c : part) {
    if (count == limit) break;
    const auto u = static_cast<unsigned char>(c);
    if (c == ' ' || c == '.') continue;
    if (u >= 0x80 && u < 0xC0) continue;  // continuation byte of a sequence already replaced
    out[count++] = is_name_char(c) ? ascii_upper(c) : '_';
  }
  return count;
}

// FNV-1a over the host name's bytes, followed by the round's byte from the second round on,
// folded to 16 bits: stable across runs, builds and machines.
uint16_t name_hash(std::string_view name, int round) {
  uint32_t h = 2166136261u;
  const auto mix = [&h](unsigned char byte) {
    h ^= byte;
    h *= 16777619u;
  };
  for (char c : name) mix(static_cast<unsigned char>(c));
  if (round > 0) mix(static_cast<unsigned char>(round));
  return static_cast<uint16_t>(h ^ (h >> 16));
}

// A host name in code page 437, where every character has a byte there.
std::optional<std::string> to_cp437(std::string_view host_name) {
  std::string out;
  for (size_t pos = 0; pos < host_name.size();) {
    const std::optional<char32_t> c = next_utf8(host_name, pos);
    if (!c) return std::nullopt;
    if (*c < 0x80) {
      out.push_back(static_cast<char>(*c));
      continue;
    }
    const std::optional<uint8_t> byte = console::unicode_to_cp437(*c);
    if (!byte || *byte < 0x80) return std::nullopt;
    out.push_back(static_cast<char>(*byte));
  }
  return out;
}

bool is_valid_8_3(std::string_view name, bool code_page_bytes) {
  const auto name_char = [code_page_bytes](char c) {
    return is_name_char(c) || (code_page_bytes && static_cast<unsigned char>(c) >= 0x80);
  };
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8 || !std::all_of(base.begin(), base.end(), name_char)) {
    return false;
  }
  if (dot == std::string_view::npos) return true;
  const std::string_view ext = name.substr(dot + 1);
  return !ext.empty() && ext.size() <= 3 && std::all_of(ext.begin(), ext.end(), name_char);
}

// Hashes of one name per round, and rounds at most: far more than any directory needs.
constexpr int kNumbersPerRound = 9;
constexpr int kRounds = 256;

}  // namespace

bool is_valid_short_name(std::string_view name) { return is_valid_8_3(name, false); }

bool is_valid_dos_name(std::string_view name) { return is_valid_8_3(name, true); }

bool is_device_name(std::string_view name) {
  const std::string_view base = name.substr(0, name.find('.'));
  const auto is = [&](std::string_view upper) {
    if (base.size() < upper.size()) return false;
    for (std::size_t i = 0; i < upper.size(); ++i) {
      if (ascii_upper(base[i]) != upper[i]) return false;
    }
    return true;
  };
  if (base.size() == 3) return is("CON") || is("PRN") || is("AUX") || is("NUL");
  return base.size() == 4 && (is("COM") || is("LPT")) && base[3] >= '1' && base[3] <= '9';
}

std::string upper_case(std::string_view name) { return ascii_upper_text(name); }

std::optional<std::string> plain_dos_name(std::string_view host_name) {
  if (is_device_name(host_name)) return std::nullopt;
  if (is_valid_short_name(host_name)) return upper_case(host_name);
  if (std::all_of(host_name.begin(), host_name.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::nullopt;
  }
  std::optional<std::string> cp437 = to_cp437(host_name);
  if (!cp437 || !is_valid_dos_name(*cp437)) return std::nullopt;
  return upper_case(*cp437);
}

std::string host_name_of_dos_name(std::string_view dos_name) {
  std::string out;
  for (char c : dos_name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      console::append_utf8(console::cp437_to_unicode(byte), out);
    }
  }
  return out;
}

std::string hashed_alias(std::string_view host_name, int attempt) {
  if (attempt < 0 || attempt >= kNumbersPerRound * kRounds) return {};
  const int round = attempt / kNumbersPerRound;
  const int number = attempt % kNumbersPerRound + 1;
  // Leading dots mark hidden files on the host; they are no part of the name.
  const size_t first = host_name.find_first_not_of('.');
  const std::string_view stem =
      first == std::string_view::npos ? std::string_view() : host_name.substr(first);
  const size_t dot = stem.rfind('.');
  static constexpr char kHex[] = "0123456789ABCDEF";
  const uint16_t hash = name_hash(host_name, round);
  // At most 2 + 4 + 2 + 4 characters, put together in place.
  char alias[12];
  std::size_t size = put_alias_chars(stem.substr(0, dot), alias, 2);
  for (int shift = 12; shift >= 0; shift -= 4) alias[size++] = kHex[(hash >> shift) & 0xF];
  alias[size++] = '~';
  alias[size++] = static_cast<char>('0' + number);
  if (dot != std::string_view::npos) {
    alias[size] = '.';
    const std::size_t ext = put_alias_chars(stem.substr(dot + 1), alias + size + 1, 3);
    if (ext != 0) size += 1 + ext;
  }
  return std::string(alias, size);
}

std::string free_dos_name(std::string_view host_name,
                          const std::function<bool(const std::string&)>& taken) {
  if (std::optional<std::string> plain = plain_dos_name(host_name); plain && !taken(*plain)) {
    return *plain;
  }
  for (int attempt = 0;; ++attempt) {
    std::string alias = hashed_alias(host_name, attempt);
    if (alias.empty() || !taken(alias)) return alias;
  }
}

std::vector<std::string> assign_short_names(const std::vector<std::string>& host_names) {
  std::vector<std::string> names(host_names.size());
  // Plain names first: each goes to the byte-wise smallest host name giving it. Sorted by plain
  // name, then host name, the first of each run of one plain name takes it.
  std::vector<std::optional<std::string>> plain(host_names.size());
  std::vector<size_t> by_plain;
  for (size_t i = 0; i < host_names.size(); ++i) {
    plain[i] = plain_dos_name(host_names[i]);
    if (plain[i]) by_plain.push_back(i);
  }
  std::sort(by_plain.begin(), by_plain.end(), [&](size_t a, size_t b) {
    const int order = plain[a]->compare(*plain[b]);
    return order != 0 ? order < 0 : host_names[a] < host_names[b];
  });
  for (size_t k = 0; k < by_plain.size(); ++k) {
    if (k == 0 || *plain[by_plain[k]] != *plain[by_plain[k - 1]]) {
      names[by_plain[k]] = *plain[by_plain[k]];
    }
  }
  const auto held_plain = [&](const std::string& alias) {
    const auto it =
        std::lower_bound(by_plain.begin(), by_plain.end(), alias,
                         [&](size_t i, const std::string& name) { return *plain[i] < name; });
    return it != by_plain.end() && *plain[*it] == alias;
  };
  // Then the aliases, in byte order of the host names, so that of two names meeting in one alias
  // the same one keeps it in every run.
  std::vector<size_t> rest;
  for (size_t i = 0; i < host_names.size(); ++i) {
    if (names[i].empty()) rest.push_back(i);
  }
  std::sort(rest.begin(), rest.end(),
            [&](size_t a, size_t b) { return host_names[a] < host_names[b]; });
  std::unordered_set<std::string> aliases;
  aliases.reserve(rest.size());
  for (size_t i : rest) {
    for (int attempt = 0;; ++attempt) {
      std::string alias = hashed_alias(host_names[i], attempt);
      if (alias.empty()) break;
      if (!held_plain(alias) && aliases.insert(alias).second) {
        names[i] = std::move(alias);
        break;
      }
    }
  }
  return names;
}

}  // namespace dos
