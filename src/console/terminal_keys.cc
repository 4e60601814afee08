#include "console/terminal_keys.h"

#include <charconv>

#include "console/cp437.h"
#include "console/keys.h"

namespace console {
namespace {

constexpr size_t kMaxParams = 16;

// The scan code of "ESC [ n ~", or 0 when n names no key a PC has.
uint8_t tilde_key(int n) {
  switch (n) {
    case 1:
    case 7:
      return scan::kHome;
    case 2:
      return scan::kInsert;
    case 3:
      return scan::kDelete;
    case 4:
    case 8:
      return scan::kEnd;
    case 5:
      return scan::kPageUp;
    case 6:
      return scan::kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<uint8_t>(scan::kF1 + (n - 11));  // F1 to F5
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<uint8_t>(scan::kF1 + 5 + (n - 17));  // F6 to F10
    case 23:
      return scan::kF11;
    case 24:
      return scan::kF12;
    default:
      return 0;
  }
}

// The scan code of a sequence ending in a letter (ESC [ A, ESC O P, ...), or 0.
uint8_t letter_key(char final_byte) {
  switch (final_byte) {
    case 'A':
      return scan::kUp;
    case 'B':
      return scan::kDown;
    case 'C':
      return scan::kRight;
    case 'D':
      return scan::kLeft;
    case 'H':
      return scan::kHome;
    case 'F':
      return scan::kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return static_cast<uint8_t>(scan::kF1 + (final_byte - 'P'));  // F1 to F4
    case 'Z':
      return 0x0F;  // Shift-Tab
    default:
      return 0;
  }
}

}  // namespace

void TerminalKeyDecoder::emit_extended(uint8_t scan_code) {
  emit(kExtendedPrefix);
  emit(scan_code);
}

void TerminalKeyDecoder::feed(uint8_t byte) {
  switch (state_) {
    case State::kGround:
      feed_ground(byte);
      return;
    case State::kEscape:
      if (byte == '[' || byte == 'O') {
        state_ = byte == '[' ? State::kCsi : State::kSs3;
        params_.clear();
        bad_sequence_ = false;
        return;
      }
      // Escape followed by anything else was the Escape key; the byte is a key of its own.
      emit(kEscapeKey);
      state_ = State::kGround;
      feed_ground(byte);
      return;
    case State::kCsi:
    case State::kSs3:
      if (state_ == State::kCsi && byte == '[' && params_.empty()) {
        state_ = State::kCsiBracket;  // the Linux console's ESC [ [ A to E
        return;
      }
      if (byte >= 0x20 && byte <= 0x3F) {
        const bool plain = (byte >= '0' && byte <= '9') || byte == ';';
        if (!plain || params_.size() >= kMaxParams) bad_sequence_ = true;
        if (params_.size() < kMaxParams) params_ += static_cast<char>(byte);
        return;
      }
      if (byte >= 0x40 && byte <= 0x7E) {
        finish_sequence(static_cast<char>(byte));
        state_ = State::kGround;
        return;
      }
      // A control byte cut the sequence short: drop it and take the byte afresh.
      state_ = State::kGround;
      feed_ground(byte);
      return;
    case State::kCsiBracket:
      state_ = State::kGround;
      if (byte >= 'A' && byte <= 'E') {
        emit_extended(static_cast<uint8_t>(scan::kF1 + (byte - 'A')));
      } else if (byte < 0x20 || byte == 0x7F) {
        feed_ground(byte);
      }
      return;
    case State::kUtf8:
      if ((byte & 0xC0) != 0x80) {
        state_ = State::kGround;  // a broken character is dropped
        feed_ground(byte);
        return;
      }
      code_point_ = (code_point_ << 6) | (byte & 0x3F);
      if (--utf8_left_ == 0) {
        state_ = State::kGround;
        if (const auto cp437 = unicode_to_cp437(code_point_); cp437 && *cp437 >= 0x80) {
          emit(*cp437);
        }
      }
      return;
  }
}

void TerminalKeyDecoder::feed_ground(uint8_t byte) {
  if (byte == kEscapeKey) {
    state_ = State::kEscape;
  } else if (byte == '\r' || byte == '\n') {
    emit(kEnterKey);
  } else if (byte == 0x7F || byte == 0x08) {
    emit(kBackspaceKey);
  } else if (byte == 0x00) {
    emit_extended(0x03);  // Ctrl-@, as the PC keyboard gives it; a bare 0 would eat the next key
  } else if (byte < 0x80) {
    emit(byte);
  } else if (byte >= 0xC2 && byte <= 0xDF) {
    code_point_ = byte & 0x1F;
    utf8_left_ = 1;
    state_ = State::kUtf8;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    code_point_ = byte & 0x0F;
    utf8_left_ = 2;
    state_ = State::kUtf8;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    code_point_ = byte & 0x07;
    utf8_left_ = 3;
    state_ = State::kUtf8;
  }
  // Any other byte (a stray continuation byte, an invalid lead byte) is no key.
}

void TerminalKeyDecoder::finish_sequence(char final_byte) {
  if (bad_sequence_) return;
  if (state_ == State::kSs3 && final_byte == 'M') {
    emit(kEnterKey);  // keypad Enter
    return;
  }
  uint8_t scan_code = 0;
  if (state_ == State::kCsi && final_byte == '~') {
    // The key number comes first; a modifier may follow after ';'.
    int n = 0;
    const char* end = params_.data() + params_.size();
    const auto [ptr, error] = std::from_chars(params_.data(), end, n);
    if (error == std::errc() && (ptr == end || *ptr == ';')) scan_code = tilde_key(n);
  } else {
    scan_code = letter_key(final_byte);
  }
  if (scan_code != 0) emit_extended(scan_code);
}

void TerminalKeyDecoder::timeout() {
  if (state_ == State::kEscape) emit(kEscapeKey);
  state_ = State::kGround;
}

uint8_t TerminalKeyDecoder::take_key() {
  const uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

void TerminalKeyDecoder::clear() {
  keys_.clear();
  state_ = State::kGround;
}

}  // namespace console
