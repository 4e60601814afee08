/*
 * Checks the scripted console by itself, as a pipe and as a terminal: which keys come out for the
 * bytes typed, when the idle hook is asked, how the fake clock moves and what is recorded. Reads
 * past the last key are made on purpose in many tests, since the console must then give Escape and
 * 'N' rather than block. A test that names no input kind gets a pipe, the constructor's default.
 * The hook tests run on both kinds, because each reaches the hook by its own path.
 */
#include "testing/console/scripted_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"

namespace testkit {
namespace {

using Input = ScriptedConsole::Input;
using console::kEnterKey;
using console::kEscapeKey;

std::vector<int> read_keys(ScriptedConsole& console, int count) {
  std::vector<int> keys;
  for (int i = 0; i < count; ++i) keys.push_back(console.read_key());
  return keys;
}

TEST(ScriptedConsolePipe, KeysAreAnswersNeverWaiting) {
  ScriptedConsole console;
  // Five bytes make four answers, as CR LF is a single Enter; reads five and six then follow the
  // end-of-input rule.
  console.type("y\r\nN\n");
  EXPECT_FALSE(console.key_waiting());
  EXPECT_EQ(read_keys(console, 6),
            (std::vector<int>{'y', kEnterKey, 'N', kEnterKey, kEscapeKey, 'N'}));
}

TEST(ScriptedConsolePipe, TheWaitReturnsAtOnceTakingNothing) {
  ScriptedConsole console;
  console.type("Y");
  console.wait_for_key(18);
  console.wait_for_key(0);
  // On a pipe the 18 ticks do not pass even in fake time, though both calls are counted as waits.
  EXPECT_EQ(console.now(), 0u);
  EXPECT_EQ(console.waits(), 2);
  EXPECT_EQ(console.read_key(), 'Y');
}

TEST(ScriptedConsolePipe, EndedInputStaysEnded) {
  ScriptedConsole console;
  // This read finds nothing queued and no hook, which ends the input for good. The 'Y' typed
  // afterwards is therefore never seen, and the rule goes on with 'N'.
  EXPECT_EQ(console.read_key(), kEscapeKey);
  console.type("Y");
  EXPECT_EQ(console.read_key(), 'N');
}

TEST(ScriptedConsoleTerminal, TypedAheadKeysWaitAndExtendedKeysArePairs) {
  ScriptedConsole console(Input::kTerminal);
  EXPECT_FALSE(console.key_waiting());
  console.type("a\n");
  console.type_extended(console::scan::kUp);
  console.type(std::string("\0P", 2));
  EXPECT_TRUE(console.key_waiting());
  // Two plain keys and two pairs make 6 entries, since an extended key is queued as a 0 and its
  // scan code. Both ways of typing one give the same form.
  EXPECT_EQ(console.keys_queued(), 6u);
  EXPECT_EQ(read_keys(console, 6), (std::vector<int>{'a', kEnterKey, 0, 0x48, 0, 0x50}));
  EXPECT_FALSE(console.key_waiting());
  EXPECT_EQ(read_keys(console, 3), (std::vector<int>{kEscapeKey, 'N', 'N'}));
}

TEST(ScriptedConsoleTerminal, LfIsEnterButAScanCodeIsTakenAsItIs) {
  ScriptedConsole console(Input::kTerminal);
  // The second LF follows a 0 and so stays 10 as a scan code. In the next pair the scan code is
  // itself 0 and must not count as a new prefix; otherwise the last LF would not become Enter.
  console.type(std::string("\n\0\n\0\0\n", 6));
  EXPECT_EQ(read_keys(console, 6), (std::vector<int>{kEnterKey, 0, '\n', 0, 0, kEnterKey}));
}

TEST(ScriptedConsoleTerminal, EndInputStopsTheHookButQueuedKeysAreRead) {
  ScriptedConsole console(Input::kTerminal);
  int calls = 0;
  // The hook would supply a 'Y' if it were asked, so Escape as the second key and a count of 0
  // both show that it was not.
  console.on_idle([&](ScriptedConsole& c) {
    ++calls;
    c.type("Y");
  });
  console.type("A");
  console.end_input();
  EXPECT_EQ(read_keys(console, 3), (std::vector<int>{'A', kEscapeKey, 'N'}));
  EXPECT_EQ(calls, 0);
}

class ScriptedConsoleHook : public testing::TestWithParam<Input> {};

TEST_P(ScriptedConsoleHook, AnswersEachQuestionAfterSeeingTheOutput) {
  ScriptedConsole console(GetParam());
  std::vector<std::string> seen;
  console.on_idle([&](ScriptedConsole& c) {
    // The output is noted and then cleared, so each entry holds only the question asked since the
    // last call. On the third call nothing is typed, and the read falls back to Escape.
    seen.push_back(c.output());
    c.clear_output();
    if (seen.size() <= 2) c.type(seen.size() == 1 ? "Y" : "N");
  });
  console.write("Copy A ? Y/N ");
  EXPECT_EQ(console.read_key(), 'Y');
  console.write("Copy B ? Y/N ");
  EXPECT_EQ(console.read_key(), 'N');
  console.write("Copy C ? Y/N ");
  EXPECT_EQ(console.read_key(), kEscapeKey);
  EXPECT_EQ(seen, (std::vector<std::string>{"Copy A ? Y/N ", "Copy B ? Y/N ", "Copy C ? Y/N "}));
}

TEST_P(ScriptedConsoleHook, MayReplaceItselfWhileItRuns) {
  ScriptedConsole console(GetParam());
  console.on_idle([](ScriptedConsole& c) {
    c.type("1");
    // Replaces the hook from inside itself, which works because the console runs a copy. The third
    // read shows that the new hook stays in place.
    c.on_idle([](ScriptedConsole& again) { again.type("2"); });
  });
  EXPECT_EQ(read_keys(console, 3), (std::vector<int>{'1', '2', '2'}));
}

INSTANTIATE_TEST_SUITE_P(BothInputs, ScriptedConsoleHook,
                         testing::Values(Input::kTerminal, Input::kPipe),
                         [](const testing::TestParamInfo<Input>& param) {
                           return param.param == Input::kTerminal ? "Terminal" : "Pipe";
                         });

TEST(ScriptedConsoleClock, AdvancesOneTickPerPoll) {
  ScriptedConsole console;
  EXPECT_EQ(console.ticks(), 0u);
  EXPECT_EQ(console.ticks(), 1u);
  // Two polls have returned 0 and 1 and left the counter at 2, so advancing by 10 makes 12. now()
  // does not move it, and the next poll returns that same 12.
  console.advance_clock(10);
  EXPECT_EQ(console.now(), 12u);
  EXPECT_EQ(console.ticks(), 12u);
}

TEST(ScriptedConsoleClock, TimedWaitRunsOutAfterItsTicks) {
  ScriptedConsole console(Input::kTerminal);
  int idle_calls = 0;
  console.on_idle([&](ScriptedConsole&) { ++idle_calls; });
  console.type("x");  // typed before the wait: thrown away, as the BIOS wait does
  console.wait_for_key(18);
  EXPECT_EQ(console.now(), 18u);
  // The hook is asked once before each tick passes, with the clock at 0 to 17, which makes 18
  // calls.
  EXPECT_EQ(idle_calls, 18);
  EXPECT_FALSE(console.key_waiting());
}

TEST(ScriptedConsoleClock, TimedWaitEndsOnAKeyAndLeavesIt) {
  ScriptedConsole console(Input::kTerminal);
  console.on_idle([](ScriptedConsole& c) {
    // Typed at the sixth call, when the clock stands at 5. The wait returns before counting
    // another tick and leaves the key queued for the read.
    if (c.now() == 5) c.type("\x1b");
  });
  console.wait_for_key(18);
  EXPECT_EQ(console.now(), 5u);
  ASSERT_TRUE(console.key_waiting());
  EXPECT_EQ(console.read_key(), kEscapeKey);
}

TEST(ScriptedConsoleClock, WaitForAKeyOnlyNeverHangs) {
  ScriptedConsole console(Input::kTerminal);
  // With no hook there is nobody to type, so the wait returns at once instead of looping. With the
  // hook set below, it is asked once and its key stays queued.
  console.wait_for_key(0);
  EXPECT_FALSE(console.key_waiting());
  console.on_idle([](ScriptedConsole& c) { c.type("k"); });
  console.wait_for_key(0);
  EXPECT_TRUE(console.key_waiting());
  EXPECT_EQ(console.waits(), 2);
}

TEST(ScriptedConsoleRecords, OutputBellsAndCursor) {
  ScriptedConsole console;
  // The explicit length keeps the 0 byte and what follows it. The empty write, the bells and the
  // cursor calls must add nothing to these five bytes.
  console.write(std::string("A\r\n\0\xff", 5));
  console.write("");
  console.bell();
  console.bell();
  console.save_cursor();
  console.hide_cursor();
  console.restore_cursor();
  console.show_cursor();
  console.flush();
  EXPECT_EQ(console.output(), std::string("A\r\n\0\xff", 5));
  EXPECT_EQ(console.bells(), 2);
  EXPECT_EQ(console.cursor_events(), (std::vector<std::string>{"save", "hide", "restore", "show"}));
  console.clear_output();
  EXPECT_EQ(console.output(), "");
}

}  // namespace
}  // namespace testkit
