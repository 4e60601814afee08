/*
 * Polls for keys without blocking between files; Escape leads to the question whether to go on. A
 * refusal is not returned but left in program.job, together with a recorded reason.
 */
#include "trasko/copy/keyboard.h"

#include <cstdint>
#include <optional>

#include "trasko/console_text.h"
#include "trasko/job_outcome.h"
#include "trasko/program.h"

namespace trasko {
namespace {

// The BIOS tick counter runs at about 18 ticks a second.
constexpr uint32_t kTicksPerSecond = 18;

}  // namespace

void flush_keys(Program& program) {
  while (program.dos().poll_key().has_value()) {
  }
}

void ask_stop(Program& program) {
  // Keys typed ahead would otherwise answer the question unseen.
  flush_keys(program);
  print(program, "");
  print_open(program, "Manual Interupted Do you wish to Continue Copying ? Y/N ");
  beep(program);
  for (;;) {
    const int key = read_key(program);
    if (key == 'N') {
      program.job.stop_job = 1;
      record_stop(program, program.console().input_ended()
                               ? "standard input ended at the question to go on"
                               : "the answer N to the question to go on");
      return;
    }
    if (key == 'Y') {
      print(program, "");
      return;
    }
    beep(program);
  }
}

void wait_for_key(Program& program, int seconds) {
  // Zero or negative seconds give 0 ticks, so a negative number is never cast to a huge unsigned
  // one; 5 seconds give 90.
  const uint32_t ticks = seconds > 0 ? static_cast<uint32_t>(seconds) * kTicksPerSecond : 0;
  program.console().wait_for_key(ticks);
}

void check_keyboard(Program& program) {
  const std::optional<uint8_t> key = program.dos().poll_key();
  if (!key.has_value()) return;
  // An extended key arrives as 0 and then its scan code, which would pass for a separate key if
  // left unread.
  if (*key == 0) {
    program.dos().poll_key();  // the scan code of an extended key
    return;
  }
  if (*key == kEscape) ask_stop(program);
}

}  // namespace trasko
