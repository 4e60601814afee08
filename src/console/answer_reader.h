#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace console {

// What a read gets once no key will come: Escape the first time, 'N' every time after, so every
// question ends by stopping the job instead of waiting for ever.
class EndOfInputKeys {
 public:
  // The next key of the rule.
  uint8_t next();
  // True once the rule has given a key.
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

// Turns the bytes of a standard input that is not a terminal into the keys that reads take: each
// read takes the next byte, LF and CR are Enter (13) and CR LF is one Enter, 1Bh is Escape (it is
// its own byte; a pipe has no escape sequences). Once the input has ended, the end-of-input rule.
class AnswerReader {
 public:
  // Gives the next byte of the input, or nothing when it has ended (or can no longer be read).
  using ByteSource = std::function<std::optional<uint8_t>()>;

  explicit AnswerReader(ByteSource source);

  // Takes the next answer. Never waits once the input has ended: the source is not asked again.
  uint8_t read_key();
  // True once the source has said that the input has ended.
  bool ended() const { return ended_; }

 private:
  std::optional<uint8_t> next_byte();

  ByteSource source_;
  bool ended_ = false;
  bool after_cr_ = false;
  EndOfInputKeys end_keys_;
};

}  // namespace console
