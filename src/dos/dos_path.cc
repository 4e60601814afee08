#include "dos/dos_path.h"

#include <string_view>

#include "dos/ascii.h"

namespace dos {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_wildcard(char c) { return c == '*' || c == '?'; }

// Characters that no DOS name may hold (the dot is handled on its own, as the separator of the
// extension). Bytes from 80h up are code page 437 letters and allowed.
bool is_forbidden(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20) return true;
  switch (c) {
    case ' ':
    case '"':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case '\\':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

// Checks one field (name or extension) and appends it to out, cut to width.
bool take_field(std::string_view text, std::size_t width, bool wildcards, std::string& out) {
  for (char c : text) {
    if (is_forbidden(c)) return false;
    if (is_wildcard(c) && !wildcards) return false;
  }
  for (char c : text.substr(0, width)) out.push_back(ascii_upper(c));
  return true;
}

// One component in its DOS form: "." and ".." as they are, any other name cut to 8.3. False,
// with out left unspecified, when the component is refused.
bool take_component(std::string_view text, bool wildcards, std::string& out) {
  if (text == "." || text == "..") {
    out = text;
    return true;
  }
  const std::size_t dot = text.find('.');
  const std::string_view name = text.substr(0, dot);
  if (name.empty()) return false;
  if (!take_field(name, 8, wildcards, out)) return false;
  if (dot == std::string_view::npos) return true;
  const std::string_view extension = text.substr(dot + 1);
  if (extension.find('.') != std::string_view::npos) return false;
  // "NAME." has no extension: the dot goes with it.
  const std::size_t name_end = out.size();
  out.push_back('.');
  if (!take_field(extension, 3, wildcards, out)) return false;
  if (out.size() == name_end + 1) out.resize(name_end);
  return true;
}

// The number of components of a path's text after its drive and leading separator: one more
// than its inner separators.
std::size_t component_count(std::string_view rest) {
  if (rest.empty()) return 0;
  std::size_t count = 1;
  for (std::size_t i = 0; i + 1 < rest.size(); ++i) count += is_separator(rest[i]) ? 1 : 0;
  return count;
}

}  // namespace

Result<DosPath> parse_dos_path(std::string_view text, Wildcards wildcards, std::size_t limit) {
  if (text.empty() || text.size() > limit) return DosError::kPathNotFound;
  DosPath path;
  std::string_view rest = text;
  if (rest.size() >= 2 && rest[1] == ':') {
    const char letter = ascii_upper(rest[0]);
    if (letter < 'A' || letter > 'Z') return DosError::kPathNotFound;
    path.drive = letter;
    rest.remove_prefix(2);
  }
  if (!rest.empty() && is_separator(rest.front())) {
    path.absolute = true;
    rest.remove_prefix(1);
  }
  const std::size_t count = component_count(rest);
  path.components.reserve(count);
  path.written.reserve(count);
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    const bool last = end == rest.size();
    if (end == 0) return DosError::kPathNotFound;  // two separators in a row
    const bool wild = last && wildcards == Wildcards::kInLastComponent;
    std::string& component = path.components.emplace_back();
    if (!take_component(rest.substr(0, end), wild, component)) return DosError::kPathNotFound;
    path.written.emplace_back(rest.substr(0, end));
    if (last) break;
    rest.remove_prefix(end + 1);
    if (rest.empty()) path.trailing_separator = true;
  }
  return path;
}

Result<ResolvedPath> resolve_dos_path(const DosPath& path, char drive,
                                      const DrivePath& current_directory, std::size_t limit) {
  ResolvedPath resolved;
  resolved.drive = drive;
  const std::size_t most = (path.absolute ? 0 : current_directory.size()) + path.components.size();
  resolved.path.reserve(most);
  resolved.written.reserve(most);
  if (!path.absolute) {
    resolved.path = current_directory;
    resolved.written.resize(current_directory.size());
  }
  bool named = false;
  for (std::size_t i = 0; i < path.components.size(); ++i) {
    const std::string_view component = path.components[i];
    if (component == ".") {
      named = false;
    } else if (component == "..") {
      if (!resolved.path.empty()) {
        resolved.path.pop_back();
        resolved.written.pop_back();
      }
      named = false;
    } else {
      resolved.path.emplace_back(component);
      resolved.written.emplace_back(i < path.written.size() ? std::string_view(path.written[i])
                                                            : component);
      named = true;
    }
  }
  resolved.names_entry = named && !path.trailing_separator;
  // The length of "D:" and the path's text, counted without building the text.
  std::size_t length = resolved.path.empty() ? 3 : 2;
  for (const std::string& component : resolved.path) length += 1 + component.size();
  if (length > limit) return DosError::kPathNotFound;
  return resolved;
}

std::string dos_path_text(const DrivePath& path) {
  if (path.empty()) return "\\";
  std::string text;
  for (const std::string& component : path) text += "\\" + component;
  return text;
}

}  // namespace dos
