#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace console {

// Turns the bytes that a terminal sends into PC keys: a character code, or 0 followed by the scan
// code of an extended key. Escape sequences of the arrow, Home, End, PgUp, PgDn, Ins, Del and
// function keys become extended keys (modifiers are ignored); sequences of other keys are dropped,
// never given as Escape and letters. DEL (7Fh) and BS are Backspace (8), CR and LF are Enter
// (13). UTF-8 characters become their code page 437 byte, or nothing when it has none.
class TerminalKeyDecoder {
 public:
  // Takes the next byte read from the terminal.
  void feed(uint8_t byte);
  // True while the bytes so far begin something that more bytes may finish: an Escape that may
  // start a sequence, a sequence or a UTF-8 character not yet complete.
  bool incomplete() const { return state_ != State::kGround; }
  // No byte came within the timeout: an Escape by itself is the Escape key; the rest of an
  // unfinished sequence or character is dropped.
  void timeout();

  // True when a decoded key is waiting.
  bool has_key() const { return !keys_.empty(); }
  // Takes the next decoded key (has_key() must be true).
  uint8_t take_key();
  // Drops every waiting key and any unfinished sequence.
  void clear();

 private:
  enum class State { kGround, kEscape, kCsi, kCsiBracket, kSs3, kUtf8 };

  void feed_ground(uint8_t byte);
  void finish_sequence(char final_byte);
  void emit(uint8_t key) { keys_.push_back(key); }
  void emit_extended(uint8_t scan_code);

  State state_ = State::kGround;
  std::string params_;         // the parameter bytes of a sequence
  bool bad_sequence_ = false;  // parameters that no key sends, or too long: drop the sequence
  char32_t code_point_ = 0;    // the UTF-8 character so far
  int utf8_left_ = 0;
  std::deque<uint8_t> keys_;
};

}  // namespace console
