#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace robustness {

// Makes DOS command tails at random from the program's own pieces: every switch (with sizes and
// label names, good and bad), wildcards, the drive letters of the test drives and some that are
// not there, paths that climb with "..", long and deep names, and odd bytes (NUL, tab, control
// and high bytes, characters DOS forbids in names). The same seed gives the same tails.
class TailMaker {
 public:
  explicit TailMaker(uint32_t seed) : random_(seed) {}

  // The next tail: mostly a source and a destination among switches, blanks and tabs; sometimes
  // longer than DOS keeps (the program cuts it), sometimes with no operand at all.
  std::string tail();
  // Keys to answer the questions of one run with: a few of Y, N, Escape, Enter, an extended key
  // and keys that answer nothing.
  std::string answers();

 private:
  // A number below n.
  size_t below(size_t n) { return static_cast<size_t>(random_() % n); }
  bool chance(size_t percent) { return below(100) < percent; }
  std::string source();
  std::string destination();
  std::string a_switch();
  std::string odd_byte();
  std::string separator();

  std::mt19937 random_;
};

}  // namespace robustness
