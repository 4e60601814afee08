#pragma once

#include <string>
#include <string_view>

namespace dos {

// A host file that is being replaced is written under a temporary name in its own directory and
// renamed over the old file once it is complete, so a run killed half-way leaves the old file
// whole. Such names are never shown to DOS; a later run removes the ones a killed run left.
inline constexpr std::string_view kReplacementPrefix = ".trasko-part.";

inline bool is_replacement_name(std::string_view host_name) {
  return host_name.starts_with(kReplacementPrefix);
}

// A file of this drive being written under a temporary name: DOS sees it under final_name (its
// DOS name dos_name) from its creation on.
struct PendingName {
  std::string dos_name;
  std::string final_name;
  std::string temp_name;
};

}  // namespace dos
