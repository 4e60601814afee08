/*
 * Turns raw input bytes into keys, carrying the end of input and a pending CR from one read to the
 * next.
 */
#include "console/answer_reader.h"

#include <utility>

#include "console/keys.h"

namespace console {

uint8_t EndOfInputKeys::next() {
  if (started_) return 'N';
  started_ = true;
  return kEscapeKey;
}

AnswerReader::AnswerReader(ByteSource source) : source_(std::move(source)) {}

std::optional<uint8_t> AnswerReader::next_byte() {
  if (ended_) return std::nullopt;
  std::optional<uint8_t> byte = source_();
  if (!byte) ended_ = true;
  return byte;
}

uint8_t AnswerReader::read_key() {
  std::optional<uint8_t> byte = next_byte();
  // The LF is dropped on the following read, so a CR is answered without waiting for another byte.
  if (after_cr_ && byte == '\n') byte = next_byte();  // CR LF is one Enter
  after_cr_ = byte == '\r';
  if (!byte) return end_keys_.next();
  return *byte == '\n' || *byte == '\r' ? kEnterKey : *byte;
}

}  // namespace console
