#pragma once

namespace trasko {

struct Program;

// The keys of a copy job: every key comes through the DOS key services and every wait through the
// console, so a terminal, a pipe and a test answer alike.

// FLUSHKEYS: reads the keys waiting and throws them away until none is left.
void flush_keys(Program& program);

// ASKSTOP: asks whether to go on copying; sets job.stop_job to 1 when the answer is N (the line is
// then left open). Every key but Y and N sounds the bell and is read again.
void ask_stop(Program& program);

// WAIT(seconds): throws away the keys waiting, then waits until a key is pressed (the key is left
// waiting) or, for seconds above 0, until about that many seconds have passed. 0 waits for a key
// only.
void wait_for_key(Program& program, int seconds);

// The keyboard check between files: takes a waiting key, if any, and asks whether to go on when it
// is Escape. Any other key is thrown away.
void check_keyboard(Program& program);

}  // namespace trasko
