/*
 * Checks the console from the outside: each test feeds bytes into one end of a pipe or
 * pseudo-terminal, calls a Console made over the other end, and compares the keys it returns and
 * the bytes that come out. The groups move from pipes and files, through an in-process
 * pseudo-terminal, to child processes that have a terminal as their own. The pending interrupt is
 * shared by the whole process, so the in-process fixtures clear it around each test. Descriptors
 * are not owned by the console, so they have to outlive it: its destructor still flushes output
 * and restores the terminal mode.
 */
#include "console/system_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/interrupt.h"
#include "console/keys.h"
#include "testing/console/pseudo_terminal.h"

namespace console {
namespace {

using testkit::PseudoTerminal;

// A pipe whose ends are closed at the end of the test.
struct Pipe {
  Pipe() {
    // A failed pipe() leaves both ends at -1, which the close methods skip.
    if (pipe(fds) != 0) fds[0] = fds[1] = -1;
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  // Storing -1 makes a second close harmless. A test may close an end early, and the destructor
  // must not close that number again, since it may by then belong to another descriptor.
  void close_read() {
    if (fds[0] >= 0) close(fds[0]);
    fds[0] = -1;
  }
  void close_write() {
    if (fds[1] >= 0) close(fds[1]);
    fds[1] = -1;
  }
  int read_end() const { return fds[0]; }
  int write_end() const { return fds[1]; }
  // Everything that can be read right now, without waiting.
  std::string drain() const {
    std::string all;
    // The zero timeout makes poll return at once. Tests usually drain while the write end is still
    // open, where a plain read of an empty pipe would block; here it gives an empty string.
    pollfd pending = {fds[0], POLLIN, 0};
    while (poll(&pending, 1, 0) > 0 && (pending.revents & POLLIN) != 0) {
      char buffer[256];
      const ssize_t count = read(fds[0], buffer, sizeof buffer);
      if (count <= 0) break;
      all.append(buffer, static_cast<size_t>(count));
    }
    return all;
  }
  // Read end, then write end; -1 means closed or never opened.
  int fds[2] = {-1, -1};
};

// Makes exactly count calls, so asking for more keys than the input holds shows what the console
// returns after the end. An extended key takes two calls, one for the 0 and one for the scan code.
// On a terminal with too few keys typed, this blocks.
std::vector<int> read_keys(Console& console, int count) {
  std::vector<int> keys;
  for (int i = 0; i < count; ++i) keys.push_back(console.read_key());
  return keys;
}

// ICANON and ECHO must both be off here and both on in in_line_mode, so a half-changed mode
// satisfies neither check. VMIN of 1 lets a read return as soon as one byte is there.
bool in_key_mode(const termios& mode) {
  return (mode.c_lflag & (ICANON | ECHO)) == 0 && (mode.c_lflag & ISIG) != 0 &&
         mode.c_cc[VMIN] == 1;
}

bool in_line_mode(const termios& mode) {
  return (mode.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO) && (mode.c_lflag & ISIG) != 0;
}

// An interrupt is requested without naming a console and outlives the one that saw it. Left
// pending, it would end the keys of the next test, so it is cleared on both sides.
class InterruptCleared : public testing::Test {
 protected:
  void SetUp() override { clear_interrupt(); }
  void TearDown() override { clear_interrupt(); }
};

// --- standard input and output that are not terminals

class PipeConsole : public InterruptCleared {};

TEST_F(PipeConsole, InputBytesAreAnswersInOrder) {
  Pipe input;
  Pipe output;
  ASSERT_EQ(write(input.write_end(), "y\r\nn\n\x1bZ", 7), 7);
  // End of file has to be visible: the bytes give only six keys, and the last two reads would
  // block on an open, empty pipe.
  input.close_write();
  auto console = make_console_on(input.read_end(), output.write_end());
  // Bytes are queued at this point, yet piped input does not count as a waiting key.
  EXPECT_FALSE(console->key_waiting());
  // CR LF gives one Enter and so does the lone LF. Escape followed by Z stays two keys. After the
  // last byte come Escape and then N.
  EXPECT_EQ(read_keys(*console, 8),
            (std::vector<int>{'y', kEnterKey, 'n', kEnterKey, kEscapeKey, 'Z', kEscapeKey, 'N'}));
  EXPECT_FALSE(console->key_waiting());
}

TEST_F(PipeConsole, EmptyInputGivesEscapeThenN) {
  const int null_input = open("/dev/null", O_RDONLY);
  ASSERT_GE(null_input, 0);
  Pipe output;
  {
    // The inner block destroys the console before its input descriptor is closed.
    auto console = make_console_on(null_input, output.write_end());
    EXPECT_EQ(read_keys(*console, 4), (std::vector<int>{kEscapeKey, 'N', 'N', 'N'}));
  }
  close(null_input);
}

// A clock that stands still unless the test moves it.
struct FixedClock {
  // Held through a shared pointer that the clock function copies, so advance_ms also moves the
  // time of a console that already exists. Time starts at one second.
  std::shared_ptr<int64_t> ns = std::make_shared<int64_t>(1'000'000'000);
  OutputOptions options(bool text = false) const {
    OutputOptions result;
    result.text = text;
    // Set explicitly so that the result does not depend on whether the test run's standard error
    // is a terminal.
    result.progress = false;
    result.clock = [ns = ns] { return *ns; };
    return result;
  }
  void advance_ms(int64_t ms) const { *ns += ms * 1'000'000; }
};

TEST_F(PipeConsole, OutputIsBufferedAndWrittenUnchanged) {
  Pipe input;
  Pipe output;
  const std::string bytes("Copying A\xab\xb0\xff\x1b[2J\r\n\0", 16);
  const FixedClock clock;
  auto console = make_console_on(input.read_end(), output.write_end(), clock.options());
  console->write(bytes);
  console->save_cursor();
  console->hide_cursor();
  console->bell();  // flushes, but never writes the bell here
  // The cursor calls before this added nothing to the bytes, because the output is a pipe.
  EXPECT_EQ(output.drain(), bytes);
  console->restore_cursor();
  console->show_cursor();
  // The clock has not moved since the last output, so this write is held back until the flush.
  console->write("A");
  EXPECT_EQ(output.drain(), "");
  console->flush();
  EXPECT_EQ(output.drain(), "A");
  console->write("B");
  console.reset();  // destroyed: flushed
  EXPECT_EQ(output.drain(), "B");
}

// The pipe is drained after each call returns, so the test shows that the text is out by then,
// whether it left at the write or at the flush inside read_key or wait_for_key.
TEST_F(PipeConsole, KeyReadsAndWaitsFlushFirst) {
  Pipe input;
  Pipe output;
  ASSERT_EQ(write(input.write_end(), "Y", 1), 1);
  auto console = make_console_on(input.read_end(), output.write_end());
  console->write("Copy ? ");
  EXPECT_EQ(console->read_key(), 'Y');
  EXPECT_EQ(output.drain(), "Copy ? ");
  console->write("Wait ");
  console->wait_for_key(0);  // returns at once: standard input is not a terminal
  EXPECT_EQ(output.drain(), "Wait ");
  ASSERT_EQ(write(input.write_end(), "K", 1), 1);
  console->wait_for_key(18);  // takes nothing
  EXPECT_EQ(console->read_key(), 'K');
}

TEST_F(PipeConsole, LargeOutputArrivesWhole) {
  Pipe input;
  const std::string path = testing::TempDir() + "/console_out_" + std::to_string(getpid());
  // A regular file takes the whole output, 53,890 bytes, without anyone reading along; a full pipe
  // would block the writer.
  const int file = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  std::string expected;
  {
    auto console = make_console_on(input.read_end(), file);
    for (int i = 0; i < 5000; ++i) {
      const std::string line = "Line " + std::to_string(i) + "\r\n";
      console->write(line);
      expected += line;
    }
  }
  // One byte more than expected, so that surplus output shows up as a difference instead of being
  // cut off.
  std::string written(expected.size() + 1, '\0');
  // The console's writes moved the file offset to the end; pread reads from offset 0 regardless.
  // The result is checked only after the file is closed and unlinked, so a failure leaves nothing
  // behind.
  const ssize_t count = pread(file, written.data(), written.size(), 0);
  close(file);
  unlink(path.c_str());
  ASSERT_GE(count, 0);
  written.resize(static_cast<size_t>(count));
  EXPECT_EQ(written, expected);
}

TEST_F(PipeConsole, AReaderThatWentAwayLosesOutputButNothingElse) {
  // Must come before the writes: writing to a pipe without a reader raises SIGPIPE, whose default
  // action would end the test process.
  install_signal_dispositions();
  Pipe input;
  Pipe output;
  ASSERT_EQ(write(input.write_end(), "Y", 1), 1);
  output.close_read();
  auto console = make_console_on(input.read_end(), output.write_end());
  console->write("lost\r\n");
  console->flush();
  console->write("lost too\r\n");
  EXPECT_EQ(console->read_key(), 'Y');
}

TEST_F(PipeConsole, AnInterruptEndsTheKeys) {
  Pipe input;
  Pipe output;
  ASSERT_EQ(write(input.write_end(), "YY", 2), 2);
  auto console = make_console_on(input.read_end(), output.write_end());
  // Both Y bytes are already in the pipe, but a pending interrupt takes precedence over unread
  // input.
  request_interrupt(Interrupt::kInterrupt);
  EXPECT_EQ(read_keys(*console, 2), (std::vector<int>{kEscapeKey, 'N'}));
}

TEST_F(PipeConsole, TicksNeverGoBack) {
  Pipe input;
  Pipe output;
  auto console = make_console_on(input.read_end(), output.write_end());
  uint32_t last = console->ticks();
  for (int i = 0; i < 1000; ++i) {
    const uint32_t now = console->ticks();
    // Equal values are allowed, since neighbouring calls can fall within the same tick.
    EXPECT_GE(now, last);
    last = now;
  }
}

TEST_F(PipeConsole, HeldBackOutputGoesOutOnceItIsAFifthOfASecondOld) {
  Pipe input;
  Pipe output;
  const FixedClock clock;
  auto console = make_console_on(input.read_end(), output.write_end(), clock.options());
  console->write("Copying A ");  // after a quiet spell: at once
  EXPECT_EQ(output.drain(), "Copying A ");
  // The first write went out at 1000 ms on the test clock, so this one is held. At 1150 ms it is
  // still too young; at 1200 ms, exactly 0.2 s later, flush_if_due sends it.
  console->write("1 to B 0\r\n");
  console->flush_if_due();
  EXPECT_EQ(output.drain(), "") << "a burst is held back";
  clock.advance_ms(150);
  console->flush_if_due();
  EXPECT_EQ(output.drain(), "");
  clock.advance_ms(50);
  console->flush_if_due();
  EXPECT_EQ(output.drain(), "1 to B 0\r\n");
  // Held again, because output went out at this same instant. The write 200 ms later finds it due
  // and sends both pieces together.
  console->write("Copying C ");
  clock.advance_ms(200);
  console->write("1 to D 0\r\n");  // the check at a write is enough
  EXPECT_EQ(output.drain(), "Copying C 1 to D 0\r\n");
}

// Each string in writes is passed to a separate write call, so a case can place the split between
// two bytes that belong together.
struct TextCase {
  const char* name;
  std::vector<std::string> writes;
  std::string expected;
};

TEST_F(PipeConsole, TextModeWritesUtf8AndLineFeeds) {
  const TextCase cases[] = {
      {"code page 437 as UTF-8", {"3\xab-inch 1.44M\r\n"}, "3\u00bd-inch 1.44M\n"},
      {"a pair split over two writes",
       {"Files Copied ", " 3 \r", "\nDone\r\n"},
       "Files Copied  3 \nDone\n"},
      {"a lone carriage return stays", {"***\r", "Next\r\n"}, "***\rNext\n"},
      {"a carriage return at the very end", {"A\r"}, "A\r"},
      {"line feeds alone stay", {"A\nB\n"}, "A\nB\n"},
  };
  // Every case gets a fresh console, so a carriage return left at the end of one cannot affect the
  // next. The output is compared after the console is destroyed, because a final carriage return
  // may be held until it is known that no line feed follows.
  for (const TextCase& c : cases) {
    Pipe input;
    Pipe output;
    const FixedClock clock;
    {
      auto console =
          make_console_on(input.read_end(), output.write_end(), clock.options(/*text=*/true));
      for (const std::string& bytes : c.writes) console->write(bytes);
    }
    EXPECT_EQ(output.drain(), c.expected) << c.name;
  }
}

TEST_F(PipeConsole, NoProgressLineUnlessAskedFor) {
  Pipe input;
  Pipe output;
  Pipe progress;
  OutputOptions options;
  options.progress_fd = progress.write_end();
  {
    auto console = make_console_on(input.read_end(), output.write_end(), options);
    console->show_progress("BIG.DAT 1 MB of 9 MB");
    console->write("A\r\n");
  }
  EXPECT_EQ(progress.drain(), "") << "standard error is no terminal";
  EXPECT_EQ(output.drain(), "A\r\n");
  // Forcing the line on does not make the pipe a terminal: each update becomes a line of its own,
  // without the carriage return and erase sequence used on a terminal.
  options.progress = true;
  {
    auto console = make_console_on(input.read_end(), output.write_end(), options);
    console->show_progress("BIG.DAT 1 MB of 9 MB");
    console->show_progress("BIG.DAT 2 MB of 9 MB");
    console->write("A\r\n");
  }
  EXPECT_EQ(progress.drain(), "BIG.DAT 1 MB of 9 MB\nBIG.DAT 2 MB of 9 MB\n")
      << "asked for into a pipe: plain lines";
  EXPECT_EQ(output.drain(), "A\r\n") << "never on standard output";
}

// --- a terminal, in-process over a pseudo-terminal

class TerminalConsole : public InterruptCleared {
 protected:
  // The mode is saved after set_raw_output, so original_ is what the console finds when it is made
  // and must put back. A failed assertion here keeps the test body from running.
  void SetUp() override {
    InterruptCleared::SetUp();
    ASSERT_TRUE(terminal_.ok());
    terminal_.set_raw_output();
    original_ = terminal_.mode();
  }
  // The slave serves as both input and output, so the console sees a terminal on each side.
  std::unique_ptr<Console> make() { return make_console_on(terminal_.slave(), terminal_.slave()); }

  // Consoles are locals of the test bodies, so they are destroyed before this member and can still
  // restore the mode.
  PseudoTerminal terminal_;
  termios original_ = {};
};

// An escape byte in the program's text comes out as a left arrow (U+2190), so it cannot start a
// control sequence. The real escapes in the expected string come from the four cursor calls.
TEST_F(TerminalConsole, ShowsCodePage437AsUtf8AndSendsTheCursorControls) {
  auto console = make();
  console->write("A\x80\xab\xac\xb0\xff\x1b\r\n");
  console->save_cursor();
  console->hide_cursor();
  console->restore_cursor();
  console->show_cursor();
  console->flush();
  // The literals are split after \x1b because a hex escape would otherwise swallow the digit 7 or
  // 8 that follows.
  EXPECT_EQ(terminal_.read_until("[?25h"),
            "A\u00C7\u00BD\u00BC\u2591\u00A0\u2190\r\n\x1b"
            "7\x1b[?25l\x1b"
            "8\x1b[?25h");
}

TEST_F(TerminalConsole, EveryWriteAppearsAtOnceOpenLinesToo) {
  auto console = make();
  console->write("Copying C:\\BIG.DAT 9 to A:\\BIG.DAT 0 ");
  EXPECT_EQ(terminal_.read_until("0 ", 2000), "Copying C:\\BIG.DAT 9 to A:\\BIG.DAT 0 ");
  console->write("\r\n");
  EXPECT_EQ(terminal_.read_until("\n", 2000), "\r\n");
}

TEST_F(TerminalConsole, TheProgressLineCoversTheOpenLineAndGivesItBack) {
  OutputOptions options;
  options.progress_fd = terminal_.slave();
  auto console = make_console_on(terminal_.slave(), terminal_.slave(), options);
  console->write("Files\r\nCopying A ");
  EXPECT_EQ(terminal_.read_until("A "), "Files\r\nCopying A ");
  console->show_progress("A 1 MB of 2 MB");
  console->show_progress("A 2 MB of 2 MB");
  // "Copying A " is still an open line with the progress text drawn over it. This write first
  // erases the progress, then prints the open line again, and only then adds its own text.
  console->write("1 to B 0\r\n");
  EXPECT_EQ(terminal_.read_until("0\r\n"),
            "\rA 1 MB of 2 MB\x1b[K\rA 2 MB of 2 MB\x1b[K"
            "\r\x1b[KCopying A 1 to B 0\r\n");
  console->show_progress("format track 3");
  console->flush();  // as before a key read: erased, nothing to give back
  console->write("X");
  EXPECT_EQ(terminal_.read_until("X"), "\rformat track 3\x1b[K\r\x1b[KX");
}

TEST_F(TerminalConsole, NoProgressLineWhenSwitchedOff) {
  OutputOptions options;
  options.progress_fd = terminal_.slave();
  options.progress = false;
  auto console = make_console_on(terminal_.slave(), terminal_.slave(), options);
  console->show_progress("A 1 MB of 2 MB");
  console->write("Z");
  // Z would be preceded by the progress bytes if any had been sent.
  EXPECT_EQ(terminal_.read_until("Z"), "Z");
}

TEST_F(TerminalConsole, KeyModeWhileItLivesAndTheModeRestoredAfter) {
  // Without this, a terminal that started out in key mode would let the later checks pass without
  // proving a change.
  ASSERT_TRUE(in_line_mode(original_));
  auto console = make();
  EXPECT_TRUE(in_key_mode(terminal_.mode()));
  console.reset();
  const termios after = terminal_.mode();
  EXPECT_EQ(after.c_lflag, original_.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], original_.c_cc[VMIN]);
}

TEST_F(TerminalConsole, KeysTypedAheadStayQueued) {
  // With no Enter, these bytes are not yet readable in line mode. The switch to key mode has to
  // make them available and must not discard them, as tcsetattr with TCSAFLUSH would.
  ASSERT_TRUE(terminal_.type("ab"));  // typed before the console exists, in line mode
  auto console = make();
  EXPECT_TRUE(console->key_waiting());
  EXPECT_TRUE(console->key_waiting());  // a test takes nothing
  EXPECT_EQ(read_keys(*console, 2), (std::vector<int>{'a', 'b'}));
  EXPECT_FALSE(console->key_waiting());
}

// An escape byte may also begin a key sequence, so it becomes a key only once nothing follows in
// time. The x is typed after that; a decoder still waiting in its escape state would return
// another Escape before it.
TEST_F(TerminalConsole, ALoneEscapeIsEscape) {
  auto console = make();
  ASSERT_TRUE(terminal_.type("\x1b"));
  EXPECT_EQ(console->read_key(), kEscapeKey);
  ASSERT_TRUE(terminal_.type("x"));
  EXPECT_EQ(console->read_key(), 'x');
}

TEST_F(TerminalConsole, SpecialKeysAreExtendedKeys) {
  auto console = make();
  ASSERT_TRUE(terminal_.type("\x1b[A\x1bOP\x1b[3~\r\x7f\xc3\xa4y"));
  EXPECT_TRUE(console->key_waiting());
  // Three sequences give two values each: Up (0x48), F1 (0x3B) and Delete (0x53). The bytes C3 A4
  // decode to (0x03 << 6) | 0x24 = 0xE4, which is 0x84 in code page 437. With Enter, Backspace and
  // y that makes ten reads.
  EXPECT_EQ(read_keys(*console, 10),
            (std::vector<int>{0, 0x48, 0, 0x3B, 0, 0x53, kEnterKey, kBackspaceKey, 0x84, 'y'}));
}

TEST_F(TerminalConsole, AModeSetBackWhileStoppedIsTakenAgain) {
  auto console = make();
  // What a shell may do while the job is stopped with Ctrl-Z.
  ASSERT_EQ(tcsetattr(terminal_.slave(), TCSANOW, &original_), 0);
  ASSERT_TRUE(terminal_.type("k"));  // no Enter: in line mode it would never arrive
  // No SIGCONT is sent here, so the console has to take key mode again without being told that the
  // mode changed.
  EXPECT_EQ(console->read_key(), 'k');
  EXPECT_TRUE(in_key_mode(terminal_.mode()));
}

TEST_F(InterruptCleared, ATerminalThatHangsUpEndsTheKeys) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  {
    auto console = make_console_on(slave, slave);
    // Closing the master hangs up the slave. The console must take this as ended input, not as a
    // waiting key, although poll reports an event for it.
    close(master);
    EXPECT_FALSE(console->key_waiting());
    EXPECT_EQ(read_keys(*console, 3), (std::vector<int>{kEscapeKey, 'N', 'N'}));
    console->wait_for_key(0);  // returns: no key will ever come
  }
  close(slave);
}

TEST_F(TerminalConsole, TheWaitThrowsAwayTheWaitingKeysAndEndsAfterItsTicks) {
  auto console = make();
  ASSERT_TRUE(terminal_.type("zz"));
  // Makes sure both keys have arrived before the wait starts. A key that came later would end the
  // wait and stay queued, failing the last check.
  ASSERT_TRUE(console->key_waiting());
  console->wait_for_key(1);
  EXPECT_FALSE(console->key_waiting());
}

TEST_F(TerminalConsole, TheWaitEndsOnAKeyAndLeavesIt) {
  auto console = make();
  // The thread uses this flag and terminal_ by reference, so it must be joined before the test
  // body ends. It is atomic because one thread sets it while the other reads it.
  std::atomic<bool> done{false};
  // Types until the wait has returned, so that one key surely comes after the wait began.
  std::thread typist([&] {
    while (!done) {
      terminal_.type("k");
      usleep(20'000);
    }
  });
  // Zero ticks means no time limit. A single key typed beforehand would be thrown away and the
  // wait would never end, hence the repeated typing.
  console->wait_for_key(0);
  done = true;
  typist.join();
  EXPECT_TRUE(console->key_waiting());
  EXPECT_EQ(console->read_key(), 'k');
}

TEST_F(TerminalConsole, NoWaitWhenOutputIsNotATerminal) {
  Pipe output;
  // The keyboard is a terminal but the output is not, which is enough to skip the wait, and with
  // it the discarding of q.
  auto console = make_console_on(terminal_.slave(), output.write_end());
  ASSERT_TRUE(terminal_.type("q"));
  console->wait_for_key(0);  // would wait for ever on a terminal with a key thrown away
  EXPECT_EQ(console->read_key(), 'q');
  console->hide_cursor();
  console->bell();
  EXPECT_EQ(output.drain(), "");  // no cursor control and no bell on a non-terminal
}

// Nothing is typed, so without the pending request both the unlimited wait and the reads would
// block for ever.
TEST_F(TerminalConsole, AnInterruptEndsReadsAndWaits) {
  auto console = make();
  request_interrupt(Interrupt::kTerminate);
  EXPECT_FALSE(console->key_waiting());
  console->wait_for_key(0);
  EXPECT_EQ(read_keys(*console, 2), (std::vector<int>{kEscapeKey, 'N'}));
}

TEST_F(TerminalConsole, RestoreTerminalIsSafeToCallAgain) {
  auto console = make();
  console->hide_cursor();
  console->flush();
  restore_terminal();
  restore_terminal();
  EXPECT_TRUE(in_line_mode(terminal_.mode()));
  // Reads up to the first sequence that shows the cursor. A second one, from the repeated call or
  // the destructor, would still be queued for the last check to find.
  EXPECT_EQ(terminal_.read_until("[?25h"), "\x1b[?25l\x1b[?25h");
  console.reset();
  EXPECT_TRUE(in_line_mode(terminal_.mode()));
  EXPECT_EQ(terminal_.read_until("[?25h", 100), "");  // shown once only
}

// --- a terminal that is the controlling terminal of a child process

// Writes a line through the console at once.
void report(Console& console, const std::string& line) {
  console.write(line + "\r\n");
  console.flush();
}

Console* g_kept_console = nullptr;  // left alive for the exit path to restore the terminal

TEST(ChildTerminal, ModeRestoredWhenTheProgramExits) {
  // The function runs in the child. Its return type is spelled out because it leaves through
  // std::exit and has no return statement to deduce int from.
  PseudoTerminal terminal([]() -> int {
    // release() gives up ownership, so no destructor restores the mode; that is left to the
    // handler registered with atexit.
    g_kept_console = make_system_console().release();
    report(*g_kept_console, "READY");
    const int key = g_kept_console->read_key();
    report(*g_kept_console, "KEY " + std::to_string(key));
    std::exit(0);  // no destructor: the exit path restores the terminal
  });
  ASSERT_TRUE(terminal.ok());
  // READY is written after the console is made, so once it arrives the child has already switched
  // to key mode.
  EXPECT_NE(terminal.read_until("READY").find("READY"), std::string::npos);
  EXPECT_TRUE(in_key_mode(terminal.mode()));
  ASSERT_TRUE(terminal.type("k"));
  EXPECT_NE(terminal.read_until("KEY 107").find("KEY 107"), std::string::npos);
  // The child must have ended before the mode is checked, since it is restored during its exit.
  // The 107 above is the character code of k.
  EXPECT_EQ(terminal.wait_for_child(), 0);
  EXPECT_TRUE(in_line_mode(terminal.mode()));
}

TEST(ChildTerminal, CtrlCEndsABlockedReadAndTheModeIsRestored) {
  PseudoTerminal terminal([] {
    install_interrupt_handlers();
    auto console = make_system_console();
    report(*console, "READY");
    const int key = console->read_key();
    const Interrupt pending = pending_interrupt();
    report(*console, "KEY " + std::to_string(key) + " INTERRUPT " +
                         std::to_string(static_cast<int>(pending)));
    console.reset();
    return exit_status_for(pending);
  });
  ASSERT_TRUE(terminal.ok());
  ASSERT_NE(terminal.read_until("READY").find("READY"), std::string::npos);
  // ISIG stays on in key mode, so the terminal turns this byte into SIGINT instead of delivering
  // it as a key. Waiting for READY first ensures the handlers are installed. The blocked read then
  // returns Escape (27), and the exit status is 128 + 2 = 130.
  ASSERT_TRUE(terminal.type("\x03"));
  EXPECT_NE(terminal.read_until("KEY 27 INTERRUPT 1").find("KEY 27 INTERRUPT 1"),
            std::string::npos);
  EXPECT_EQ(terminal.wait_for_child(), 130);
  EXPECT_TRUE(in_line_mode(terminal.mode()));
}

TEST(ChildTerminal, SigtermEndsAWaitForAKey) {
  PseudoTerminal terminal([] {
    install_interrupt_handlers();
    auto console = make_system_console();
    report(*console, "READY");
    console->wait_for_key(0);
    const Interrupt pending = pending_interrupt();
    console.reset();
    return exit_status_for(pending);
  });
  ASSERT_TRUE(terminal.ok());
  ASSERT_NE(terminal.read_until("READY").find("READY"), std::string::npos);
  // The signal may land just before the child enters the wait or during it; the pending interrupt
  // ends the wait either way. The exit status is 128 + 15 = 143.
  ASSERT_TRUE(terminal.signal_child(SIGTERM));
  EXPECT_EQ(terminal.wait_for_child(), 143);
  EXPECT_TRUE(in_line_mode(terminal.mode()));
}

TEST(ChildTerminal, TheBellGoesToTheTerminalNeverToStandardOutput) {
  PseudoTerminal terminal([] {
    int fds[2];
    // Standard output becomes a pipe inside the child, while its controlling terminal stays the
    // pseudo-terminal. Exit status 2 means this setup failed, 1 means the pipe held something
    // other than "out".
    if (pipe(fds) != 0 || dup2(fds[1], 1) != 1) return 2;
    auto console = make_system_console();
    console->write("out");
    console->bell();
    // Destroying the console flushes it, so the read below finds data instead of blocking on a
    // pipe whose write end is still open.
    console.reset();
    char buffer[16];
    const ssize_t count = read(fds[0], buffer, sizeof buffer);
    return count == 3 && std::string(buffer, 3) == "out" ? 0 : 1;
  });
  ASSERT_TRUE(terminal.ok());
  EXPECT_EQ(terminal.read_until("\a"), "\a");
  EXPECT_EQ(terminal.wait_for_child(), 0);
}

}  // namespace
}  // namespace console
