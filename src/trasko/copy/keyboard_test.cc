/*
 * Runs the keyboard procedures against a scripted console and checks the keys left waiting, the
 * text printed, the bells rung and the ticks that pass. Keys typed at once are waiting before the
 * call, while those supplied by an idle callback arrive once the code under test is waiting for
 * input.
 */
#include "trasko/copy/keyboard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/job/job_harness.h"
#include "trasko/program.h"

namespace trasko {
namespace {

// The keyboard procedures on a terminal console, with keys typed ahead.
class KeyboardTest : public testing::Test {
 protected:
  KeyboardTest() : harness_(testkit::ScriptedConsole::Input::kTerminal) {}

  testkit::ScriptedConsole& console() { return harness_.console(); }

  // Members are built in the order of declaration, so the harness must stay first: the drive and
  // the program are both made from it.
  testkit::JobHarness harness_;
  std::filesystem::path drive_c_ = harness_.mount_host('C');  // mounted before the platform is used
  Program program_{Platform{harness_.dos(), harness_.image_bios(), harness_.console()}};
};

TEST_F(KeyboardTest, FlushKeysThrowsAwayEveryWaitingKey) {
  console().type("ab");
  console().type_extended(0x48);
  console().type("\x1b");
  flush_keys(program_);
  EXPECT_EQ(console().keys_queued(), 0u);
  EXPECT_FALSE(program_.dos().poll_key().has_value());
}

TEST_F(KeyboardTest, AskStopTakesOnlyYOrN) {
  struct Case {
    const char* keys;
    int16_t stop_job;
    const char* output;
    int bells;
  };
  // The question rings once and each refused key once more: x, Escape and Enter before Y make 1 +
  // 3 = 4 bells.
  const Case cases[] = {
      {"y", 0, "\r\nManual Interupted Do you wish to Continue Copying ? Y/N \r\n", 1},
      {"N", 1, "\r\nManual Interupted Do you wish to Continue Copying ? Y/N ", 1},
      {"x\x1b\rY", 0, "\r\nManual Interupted Do you wish to Continue Copying ? Y/N \r\n", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    program_.job.stop_job = 0;
    console().clear_output();
    const int bells = console().bells();
    console().type("zz");  // typed before the question: thrown away
    // The real answer has to come after the flush at the start of ask_stop, or it would be thrown
    // away with zz. The callback then removes itself, so the keys are typed once.
    console().on_idle([keys = std::string(c.keys)](testkit::ScriptedConsole& scripted) {
      scripted.type(keys);
      scripted.on_idle(nullptr);
    });
    ask_stop(program_);
    EXPECT_EQ(program_.job.stop_job, c.stop_job);
    EXPECT_EQ(console().output(), c.output);
    EXPECT_EQ(console().bells() - bells, c.bells);
  }
}

TEST_F(KeyboardTest, CheckKeyboardAsksOnlyForEscape) {
  console().type("q");
  console().type_extended(0x3B);
  // One call takes one key: the first takes q, the second both bytes of the extended key.
  check_keyboard(program_);
  check_keyboard(program_);
  EXPECT_EQ(console().output(), "");
  EXPECT_EQ(console().keys_queued(), 0u);

  console().type("\x1b");
  console().on_idle([](testkit::ScriptedConsole& scripted) { scripted.type("n"); });
  check_keyboard(program_);
  EXPECT_EQ(program_.job.stop_job, 1);
}

TEST_F(KeyboardTest, WaitLastsEighteenTicksASecondOrUntilAKey) {
  const uint32_t start = console().now();
  wait_for_key(program_, 2);
  // Two seconds at 18 ticks each are 36 ticks.
  EXPECT_GE(console().now() - start, 36u);

  int polls = 0;
  // The key comes at the third idle call, so the wait must end before its full 5 * 18 = 90 ticks.
  console().on_idle([&polls](testkit::ScriptedConsole& scripted) {
    if (++polls == 3) scripted.type("k");
  });
  const uint32_t before = console().now();
  wait_for_key(program_, 5);
  EXPECT_LT(console().now() - before, 90u);
  EXPECT_EQ(console().keys_queued(), 1u) << "the key is left for the keyboard check";
}

}  // namespace
}  // namespace trasko
