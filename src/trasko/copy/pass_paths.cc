/*
 * Works out copy paths from their text alone, without looking at the disk. The destination's last
 * character, a colon or a backslash, decides whether the file name is added, so
 * mark_directory_destination has to run before destination_path for C:\BACKUP to count as a
 * directory.
 */
#include "trasko/copy/pass_paths.h"

#include <array>

#include "dos/ascii.h"

namespace trasko {
namespace {

bool ends_with(std::string_view text, char c) { return !text.empty() && text.back() == c; }

}  // namespace

bool has_wildcards(std::string_view path) { return path.find_first_of("*?") != path.npos; }

std::string directory_prefix(std::string_view path) {
  const size_t last = path.find_last_of(":\\");
  if (last == path.npos) return "";
  return dos::ascii_upper_text(path.substr(0, last + 1));
}

std::string name_part(std::string_view path) {
  const size_t last = path.find_last_of(":\\");
  return std::string(last == path.npos ? path : path.substr(last + 1));
}

void mark_directory_destination(std::string& dest_spec) {
  if (dest_spec.find('.') == dest_spec.npos && dest_spec.find('\\') != dest_spec.npos &&
      !ends_with(dest_spec, '\\')) {
    dest_spec += '\\';
  }
}

bool takes_file_name(std::string_view dest_spec) {
  return ends_with(dest_spec, ':') || ends_with(dest_spec, '\\');
}

std::string destination_path(std::string_view dest_spec, std::string_view file_name) {
  std::string path(dest_spec);
  if (ends_with(dest_spec, ':')) {
    // Without the backslash, A:X.TXT would mean the drive's current directory, not its root.
    path += '\\';
    path += file_name;
  } else if (ends_with(dest_spec, '\\')) {
    path += file_name;
  }
  return path;
}

std::string path_into_directory(std::string_view dest_spec, std::string_view file_name,
                                std::string_view to_path) {
  if (ends_with(dest_spec, ':') || ends_with(dest_spec, '\\')) return std::string(to_path);
  std::string path(dest_spec);
  path += '\\';
  path += file_name;
  return path;
}

bool is_system_file(std::string_view from_path) {
  static constexpr std::array<std::string_view, 4> kNames = {"IO.SYS", "MSDOS.SYS", "IBMBIO.SYS",
                                                             "IBMDOS.SYS"};
  const std::string upper = dos::ascii_upper_text(from_path);
  for (std::string_view name : kNames) {
    if (upper.find(name) != upper.npos) return true;
  }
  return false;
}

std::string containing_directory(std::string_view path) {
  const size_t last = path.rfind('\\');
  if (last == path.npos || last == 0 || path[last - 1] == ':' || path[last - 1] == '\\') return "";
  return std::string(path.substr(0, last));
}

char floppy_letter(std::string_view dest_spec) {
  const size_t a = dest_spec.find("A:");
  const size_t b = dest_spec.find("B:");
  if (a == dest_spec.npos && b == dest_spec.npos) return 0;
  // A drive not found has position npos, the largest value, so the other one wins; with both
  // present the earlier does.
  return a <= b ? 'A' : 'B';
}

}  // namespace trasko
