#pragma once

#include <cstddef>

namespace dos {

// Tables of linear probing empty a slot by moving up the entries after it in its run where
// their home slot allows, so that no look-up stops at the freed slot short of its entry. An
// entry at slot at, whose home slot is home, stays where it is when home lies cyclically after
// the freed slot and no later than at.
inline bool stays_after_freeing(size_t freed, size_t home, size_t at) {
  return freed <= at ? (freed < home && home <= at) : (freed < home || home <= at);
}

}  // namespace dos
