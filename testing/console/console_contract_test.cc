// The scripted console answers as the system console does, so that whole-run tests on it say
// something about real runs: the same keys in give the same keys and output out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/interrupt.h"
#include "console/keys.h"
#include "console/system_console.h"
#include "testing/console/pseudo_terminal.h"
#include "testing/console/scripted_console.h"

namespace testkit {
namespace {

using console::kEnterKey;
using console::kEscapeKey;

// One console with the means to feed it and to see what it wrote.
class ConsoleUnderTest {
 public:
  virtual ~ConsoleUnderTest() = default;
  virtual console::Console& console() = 0;
  // Bytes on standard input (a pipe) or keys typed (a terminal).
  virtual void type(const std::string& bytes) = 0;
  // The input ends (pipe only).
  virtual void end_input() = 0;
  // What reached standard output so far (after a flush), taken away.
  virtual std::string take_output() = 0;
};

class Scripted final : public ConsoleUnderTest {
 public:
  explicit Scripted(ScriptedConsole::Input input) : console_(input) {}
  console::Console& console() override { return console_; }
  void type(const std::string& bytes) override { console_.type(bytes); }
  void end_input() override { console_.end_input(); }
  // Copies the output before clearing it, because output() returns a reference to the string that
  // clear_output() empties.
  std::string take_output() override {
    std::string all = console_.output();
    console_.clear_output();
    return all;
  }

 private:
  ScriptedConsole console_;
};

// Collects what can be read from fd at this moment. The zero timeout makes poll return at once, so
// read is called only when there is something to take and an idle descriptor gives an empty string
// instead of blocking. Longer output takes several rounds: 600 bytes arrive as 256, 256 and 88.
std::string drain(int fd) {
  std::string all;
  pollfd pending = {fd, POLLIN, 0};
  while (poll(&pending, 1, 0) > 0 && (pending.revents & POLLIN) != 0) {
    char buffer[256];
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count <= 0) break;
    all.append(buffer, static_cast<size_t>(count));
  }
  return all;
}

// The system console between two pipes: the test holds the write end of the input and the read end
// of the output, and the console gets the other two.
class OverPipes final : public ConsoleUnderTest {
 public:
  OverPipes() {
    if (pipe(input_) != 0 || pipe(output_) != 0) ADD_FAILURE() << "no pipes";
    console_ = console::make_console_on(input_[0], output_[1]);
  }
  ~OverPipes() override {
    // The console goes first, while the descriptors it was made on are still open. An end that
    // end_input() has closed is -1 by now and is skipped, so no descriptor is closed twice.
    console_.reset();
    for (const int fd : {input_[0], input_[1], output_[0], output_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  console::Console& console() override { return *console_; }
  void type(const std::string& bytes) override {
    // Nobody reads while this runs, as the test and the console share one thread. The bytes must
    // therefore fit in the pipe's buffer, or the write would block for good.
    if (write(input_[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      ADD_FAILURE() << "input not written";
    }
  }
  void end_input() override {
    // This is the only write end, so once the bytes already in the pipe are read, the reader sees
    // end of file. Left open, a further read would block instead.
    close(input_[1]);
    input_[1] = -1;
  }
  std::string take_output() override { return drain(output_[0]); }

 private:
  int input_[2] = {-1, -1};
  int output_[2] = {-1, -1};
  std::unique_ptr<console::Console> console_;
};

// The system console with both input and output on the slave side of one pseudo-terminal.
// terminal_ is declared before console_, so the console is destroyed while its descriptors are
// still open.
class OverTerminal final : public ConsoleUnderTest {
 public:
  OverTerminal() {
    terminal_.set_raw_output();
    console_ = console::make_console_on(terminal_.slave(), terminal_.slave());
  }
  console::Console& console() override { return *console_; }
  void type(const std::string& bytes) override { terminal_.type(bytes); }
  void end_input() override {}
  std::string take_output() override { return drain(terminal_.master()); }

 private:
  PseudoTerminal terminal_;
  std::unique_ptr<console::Console> console_;
};

// One implementation to run the contract on. It holds a factory rather than a console, so each
// test gets a fresh one, made after SetUp has cleared any interrupt.
struct Maker {
  const char* name;
  std::function<std::unique_ptr<ConsoleUnderTest>()> make;
};

std::vector<int> read_keys(console::Console& console, int count) {
  std::vector<int> keys;
  for (int i = 0; i < count; ++i) keys.push_back(console.read_key());
  return keys;
}

// Gives the test instances readable endings, such as /Scripted and /System, in place of the index
// that the framework would use.
std::string maker_name(const testing::TestParamInfo<Maker>& param) { return param.param.name; }

// A requested interrupt is state outside any console object, so one left pending would end the
// keys of whichever test runs next. It is cleared on both sides: before, against earlier
// leftovers, and after, for tests outside these suites.
class InterruptCleared : public testing::TestWithParam<Maker> {
 protected:
  void SetUp() override { console::clear_interrupt(); }
  void TearDown() override { console::clear_interrupt(); }
};

// --- standard input not a terminal

class PipeContract : public InterruptCleared {};

TEST_P(PipeContract, AnswersInOrderThenTheEndOfInputRule) {
  auto under = GetParam().make();
  // The length is given because the bytes contain a 0. These 10 bytes make 9 answers: CR LF counts
  // as one Enter, while the later LF CR counts as two. The 0, the 'H' and 0x84 each come through
  // as a read of their own.
  under->type(std::string("y\r\nn\n\r\x1b\0H\x84", 10));
  under->end_input();
  EXPECT_FALSE(under->console().key_waiting());
  // The last two of the 11 reads lie past the end of the input: Escape comes first, then 'N'.
  EXPECT_EQ(read_keys(under->console(), 11),
            (std::vector<int>{'y', kEnterKey, 'n', kEnterKey, kEnterKey, kEscapeKey, 0, 'H', 0x84,
                              kEscapeKey, 'N'}));
  EXPECT_FALSE(under->console().key_waiting());
}

TEST_P(PipeContract, WaitsReturnAtOnceTakingNothing) {
  auto under = GetParam().make();
  under->type("Y");
  // Both kinds of wait are tried, for a key only (0) and for a number of ticks. If either took a
  // byte, the read below would not give 'Y'.
  under->console().wait_for_key(0);
  under->console().wait_for_key(18);
  EXPECT_FALSE(under->console().key_waiting());
  EXPECT_EQ(under->console().read_key(), 'Y');
}

TEST_P(PipeContract, OutputIsTheProgramsBytesOnly) {
  auto under = GetParam().make();
  const std::string bytes("Copying \x80\xab\r\n\x1b[0m\0", 15);
  under->console().write(bytes);
  // These calls stand between the write and the flush so that any control sequence or bell
  // character they sent to the pipe would show up in the comparison.
  under->console().save_cursor();
  under->console().hide_cursor();
  under->console().bell();
  under->console().show_cursor();
  under->console().restore_cursor();
  under->console().flush();
  EXPECT_EQ(under->take_output(), bytes);
}

TEST_P(PipeContract, AnInterruptEndsTheKeys) {
  auto under = GetParam().make();
  // Two answers are already in the input when the interrupt is requested, and neither may be
  // returned: the three reads give Escape, 'N', 'N'.
  under->type("YY");
  console::request_interrupt(console::Interrupt::kTerminate);
  EXPECT_EQ(read_keys(under->console(), 3), (std::vector<int>{kEscapeKey, 'N', 'N'}));
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, PipeContract,
    testing::Values(Maker{"Scripted",
                          [] { return std::make_unique<Scripted>(ScriptedConsole::Input::kPipe); }},
                    Maker{"System", [] { return std::make_unique<OverPipes>(); }}),
    maker_name);

// --- standard input and output terminals (only keys that need no waiting)

class TerminalContract : public InterruptCleared {};

TEST_P(TerminalContract, TypedKeysWaitAndAreReadInOrder) {
  auto under = GetParam().make();
  EXPECT_FALSE(under->console().key_waiting());
  // Escape is followed directly by another key. The two must come out as separate keys, not as the
  // start of a terminal escape sequence.
  under->type("a\rB\x1bx");
  EXPECT_TRUE(under->console().key_waiting());
  EXPECT_EQ(read_keys(under->console(), 5),
            (std::vector<int>{'a', kEnterKey, 'B', kEscapeKey, 'x'}));
  EXPECT_FALSE(under->console().key_waiting());
}

TEST_P(TerminalContract, TheTimedWaitThrowsAwayTheWaitingKeys) {
  auto under = GetParam().make();
  under->type("zz");
  // Stops the test if the keys never arrived, since the check after the wait would then pass
  // without showing that they were thrown away.
  ASSERT_TRUE(under->console().key_waiting());
  under->console().wait_for_key(1);
  EXPECT_FALSE(under->console().key_waiting());
}

TEST_P(TerminalContract, AnInterruptEndsTheKeys) {
  auto under = GetParam().make();
  // Has to come before the wait. No key is typed in this test, so on a real terminal it is the
  // pending interrupt that lets wait_for_key(0) return.
  console::request_interrupt(console::Interrupt::kInterrupt);
  under->console().wait_for_key(0);
  EXPECT_EQ(read_keys(under->console(), 2), (std::vector<int>{kEscapeKey, 'N'}));
}

INSTANTIATE_TEST_SUITE_P(
    Consoles, TerminalContract,
    testing::Values(Maker{"Scripted",
                          [] {
                            return std::make_unique<Scripted>(ScriptedConsole::Input::kTerminal);
                          }},
                    Maker{"System", [] { return std::make_unique<OverTerminal>(); }}),
    maker_name);

}  // namespace
}  // namespace testkit
