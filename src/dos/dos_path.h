#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/drive.h"
#include "dos/result.h"

namespace dos {

// The longest DOS path the services take, in characters (the drive and colon included).
inline constexpr std::size_t kMaxPathLength = 255;
// The same for DOS as it was (--strict-dos).
inline constexpr std::size_t kStrictDosPathLength = 78;

// Whether '*' and '?' may stand in the last component (the pattern of a find or a delete).
enum class Wildcards { kRefused, kInLastComponent };

// A DOS path as written, before the current directory is applied.
struct DosPath {
  std::optional<char> drive;            // 'A'..'Z' when the path starts with a letter and colon
  bool absolute = false;                // starts with a separator after the drive
  std::vector<std::string> components;  // upper case, cut to 8.3; "." and ".." kept as written
  // Each component as the text wrote it, before the cut: what is looked for among the long names
  // of its directory when the 8.3 name is not there.
  std::vector<std::string> written;
  bool trailing_separator = false;  // ends with a separator after a component
};

// Parses a DOS path: an optional drive letter and colon, components separated by '\' (or '/', as
// DOS takes it), letters a-z upper-cased. A component is cut as DOS cuts it: the name before the
// first dot to 8 characters, the extension after it to 3. Refused with kPathNotFound: an empty path
// or one of more than limit characters, an empty component (two separators in a row), a
// component with an empty name (".TXT") or a second dot, a character DOS forbids in a name (control
// characters, blanks and " + , / : ; < = > [ \ ] |), and '*' or '?' where wildcards are refused or
// outside the last component.
Result<DosPath> parse_dos_path(std::string_view text, Wildcards wildcards,
                               std::size_t limit = kMaxPathLength);

// A DOS path made absolute on its drive.
struct ResolvedPath {
  char drive = 0;
  DrivePath path;  // from the drive's root; the last component may hold wildcards
  // For each component of path, the text that gave it (see DosPath::written); empty for the
  // components that the current directory gave.
  std::vector<std::string> written;
  // True when the last component of path is a name that the text gave (not a component that was
  // reached through "." or "..", nor the current directory of "C:" or a trailing separator): only
  // then does the path name a file.
  bool names_entry = false;
};

// Applies the current directory of the path's drive to a relative path, then "." and ".." (".."
// at the root stays at the root). Refused with kPathNotFound when the absolute form, written as
// "C:\DIR\NAME", is longer than limit.
Result<ResolvedPath> resolve_dos_path(const DosPath& path, char drive,
                                      const DrivePath& current_directory,
                                      std::size_t limit = kMaxPathLength);

// The DOS text of a drive path from the root, without the drive: "\" for the root, "\DATA\SUB"
// below it.
std::string dos_path_text(const DrivePath& path);

}  // namespace dos
