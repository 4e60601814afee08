/*
 * Copies the head, then looks at the characters on both sides of the seam to drop, keep or add a
 * backslash.
 */
#include "trasko/tree/path_join.h"

namespace trasko {

std::string join_path(std::string_view head, std::string_view tail) {
  std::string joined(head);
  if (joined.empty()) {
    joined.append(tail);
    return joined;
  }
  const bool head_ends = joined.back() == '\\';
  const bool tail_begins = !tail.empty() && tail.front() == '\\';
  if (head_ends && tail_begins) {
    tail.remove_prefix(1);
  } else if (!head_ends && !tail_begins) {
    // An empty tail also lands here, so "C:\DATA" becomes "C:\DATA\".
    joined += '\\';
  }
  joined.append(tail);
  return joined;
}

}  // namespace trasko
