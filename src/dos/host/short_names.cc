#include "dos/host/short_names.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_set>

namespace dos {
namespace {

constexpr std::string_view kSpecialNameChars = "!#$%&'()-@^_`{}~";

bool is_name_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x80) return false;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return kSpecialNameChars.find(c) != std::string_view::npos;
}

char to_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool all_name_chars(std::string_view part) {
  return std::all_of(part.begin(), part.end(), is_name_char);
}

// The characters an alias keeps of one part of a host name: name characters upper-cased, blanks
// and dots dropped, "_" for any other character (one for a whole UTF-8 sequence).
std::string alias_chars(std::string_view part) {
  std::string out;
  for (char c : part) {
    const auto u = static_cast<unsigned char>(c);
    if (c == ' ' || c == '.') continue;
    if (u >= 0x80 && u < 0xC0) continue;  // continuation byte of a sequence already replaced
    out.push_back(is_name_char(c) ? to_upper(c) : '_');
  }
  return out;
}

// A 16-bit hash of the whole host name (FNV-1a, folded), stable across runs and builds.
uint16_t name_hash(std::string_view name) {
  uint32_t h = 2166136261u;
  for (char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return static_cast<uint16_t>(h ^ (h >> 16));
}

}  // namespace

bool is_valid_short_name(std::string_view name) {
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  if (base.empty() || base.size() > 8 || !all_name_chars(base)) return false;
  if (dot == std::string_view::npos) return true;
  const std::string_view ext = name.substr(dot + 1);
  return !ext.empty() && ext.size() <= 3 && all_name_chars(ext);
}

bool is_device_name(std::string_view name) {
  const std::string base = upper_case(name.substr(0, name.find('.')));
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

std::string upper_case(std::string_view name) {
  std::string out(name);
  std::transform(out.begin(), out.end(), out.begin(), to_upper);
  return out;
}

std::string short_alias(std::string_view host_name, int number) {
  constexpr int kNumberedAliases = 4;
  const bool hashed = number > kNumberedAliases;
  const std::string digits = std::to_string(hashed ? number - kNumberedAliases : number);
  if (number < 1 || digits.size() > 3) return {};
  // Leading dots mark hidden files on the host; they are no part of the name.
  const size_t first = host_name.find_first_not_of('.');
  const std::string_view stem =
      first == std::string_view::npos ? std::string_view() : host_name.substr(first);
  const size_t dot = stem.rfind('.');
  const std::string base = alias_chars(stem.substr(0, dot));
  const std::string ext = dot == std::string_view::npos
                              ? std::string()
                              : alias_chars(stem.substr(dot + 1)).substr(0, 3);

  std::string alias;
  if (hashed || base.empty()) {
    // Past the numbered aliases (or with nothing left of the name) the hash tells the names apart.
    static constexpr char kHex[] = "0123456789ABCDEF";
    const uint16_t hash = name_hash(host_name);
    alias = base.substr(0, std::min<size_t>(2, 8 - 5 - digits.size()));
    for (int shift = 12; shift >= 0; shift -= 4) alias.push_back(kHex[(hash >> shift) & 0xF]);
  } else {
    alias = base.substr(0, 8 - 1 - digits.size());
  }
  alias += "~" + digits;
  if (!ext.empty()) alias += "." + ext;
  return alias;
}

std::vector<std::string> assign_short_names(const std::vector<std::string>& host_names) {
  std::vector<std::string> names(host_names.size());
  // Valid 8.3 names first: each upper-cased form goes to the byte-wise smallest host name.
  std::map<std::string, size_t> owner;
  for (size_t i = 0; i < host_names.size(); ++i) {
    if (!is_valid_short_name(host_names[i]) || is_device_name(host_names[i])) continue;
    auto [it, added] = owner.try_emplace(upper_case(host_names[i]), i);
    if (!added && host_names[i] < host_names[it->second]) it->second = i;
  }
  std::unordered_set<std::string> taken;
  for (const auto& [name, index] : owner) {
    names[index] = name;
    taken.insert(name);
  }
  // Then the aliases, in byte order of the host names: names that meet the same stem are numbered
  // in that order, the same in every run.
  std::vector<size_t> rest;
  for (size_t i = 0; i < host_names.size(); ++i) {
    if (names[i].empty()) rest.push_back(i);
  }
  std::sort(rest.begin(), rest.end(),
            [&](size_t a, size_t b) { return host_names[a] < host_names[b]; });
  for (size_t i : rest) {
    for (int number = 1;; ++number) {
      std::string alias = short_alias(host_names[i], number);
      if (alias.empty()) break;
      if (taken.insert(alias).second) {
        names[i] = std::move(alias);
        break;
      }
    }
  }
  return names;
}

}  // namespace dos
