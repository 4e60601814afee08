// Sessions of the real executable on a pseudo-terminal: questions answered with keys as a person
// types them, Ctrl-C typed during a copy, and the terminal's mode afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "media/floppy_type.h"
#include "testing/console/pseudo_terminal.h"
#include "testing/dos/temp_dir.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "tests/faults/host_tree.h"
#include "tests/faults/image_check.h"
#include "tests/faults/trasko_process.h"

namespace faults {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// Bounds each wait by itself, not a whole test: every expect() call and every wait for the child
// starts a new minute.
constexpr int kLimitMs = 60000;

// CLOCK_MONOTONIC does not move when the wall clock is set, so the deadline in expect() holds. For
// example, 2 s and 345,678,901 ns give 2345.
int64_t now_ms() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}
// The program rings it after a question and also on a key it does not accept, so a test must take
// a question's own bell before it waits for the other kind.
constexpr char kBell[] = "\a";
// Begins with the same byte as kEscape, so typing it also checks that the program does not take an
// arrow key for Escape.
constexpr char kUp[] = "\x1b[A";
constexpr char kEscape[] = "\x1b";
// Matched byte for byte against the program's output, spelling and trailing blank included.
constexpr char kAskStop[] = "Manual Interupted Do you wish to Continue Copying ? Y/N ";

// The real executable with these arguments, on a new pseudo-terminal.
class TerminalRun {
 public:
  explicit TerminalRun(const std::vector<std::string>& args)
      : program_(trasko_executable()), args_(args), terminal_([this] { return exec(); }) {}

  testkit::PseudoTerminal& terminal() { return terminal_; }
  // Reads until text is shown after what earlier calls have taken, failing the test when it does
  // not come; what was shown up to the end of text.
  std::string expect(const std::string& text) {
    const int64_t give_up = now_ms() + kLimitMs;
    size_t found = shown_.find(text, taken_);
    // The whole untaken part is searched again after each read, so text that arrives in two pieces
    // is still found.
    while (found == std::string::npos && now_ms() < give_up) {
      shown_ += terminal_.read_until(text, 100);
      found = shown_.find(text, taken_);
    }
    // EXPECT rather than ASSERT, because ASSERT needs a void function; the calling test therefore
    // runs on after a miss.
    EXPECT_NE(found, std::string::npos) << "never shown: " << text << "\nshown:\n"
                                        << shown_.substr(taken_);
    const size_t start = taken_;
    // With taken_ at 10 and a text of 5 bytes found at 20, bytes 10 to 24 are returned and taken_
    // becomes 25. Output read beyond that stays for the next call. After a miss everything is
    // taken, so later calls see only new output.
    taken_ = found == std::string::npos ? shown_.size() : found + text.size();
    return shown_.substr(start, taken_ - start);
  }
  // The question, then its bell: the program is reading the answer.
  void question(const std::string& text) { expect(text + kBell); }
  // A failed ASSERT here leaves this helper only, not the test that called it.
  void type(const std::string& keys) { ASSERT_TRUE(terminal_.type(keys)); }

 private:
  // execv returns only when it fails; 127 is what shells use for a command not found.
  int exec() {
    std::vector<char*> argv = {program_.data()};
    for (std::string& arg : args_) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program_.c_str(), argv.data());
    return 127;
  }

  std::string program_;
  std::vector<std::string> args_;
  // Must stay declared after program_ and args_: members are built in this order, and the function
  // handed to the terminal reads both.
  testkit::PseudoTerminal terminal_;
  std::string shown_;
  // Never greater than shown_.size(), which the substr calls in expect() rely on.
  size_t taken_ = 0;
};

// The mode a terminal starts in, which the program must leave as it found it.
void expect_mode_restored(const termios& mode) {
  // The reference comes from a second terminal, because the program may already have changed the
  // mode of its own by the time a test could read it.
  testkit::PseudoTerminal fresh;
  ASSERT_TRUE(fresh.ok());
  const termios start = fresh.mode();
  EXPECT_EQ(mode.c_lflag, start.c_lflag);
  EXPECT_EQ(mode.c_iflag, start.c_iflag);
  EXPECT_EQ(mode.c_oflag, start.c_oflag);
  EXPECT_EQ(mode.c_cc[VMIN], start.c_cc[VMIN]);
  EXPECT_EQ(mode.c_cc[VTIME], start.c_cc[VTIME]);
}

// Keeps names and contents only, so dates do not matter, while an unexpected extra file still
// makes a comparison fail.
Files host_files(const fs::path& dir) {
  Files files;
  for (const auto& [name, entry] : snapshot(dir)) files[name] = entry.content;
  return files;
}

TEST(TerminalSessionTest, ConfirmationsAnsweredWithYNEscapeEnterAndAnArrowKey) {
  testkit::TempDir scratch;
  const fs::path source = scratch.subdir("source");
  const fs::path dest = scratch.subdir("dest");
  Files content;
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"}) {
    content[name] = pattern(3000, name[0]);
    write_host_file(source / name, content[name]);
  }
  const HostTree sources = snapshot(source);
  TerminalRun run({"--drive", "C:=" + source.string(), "--drive", "D:=" + dest.string(), "--",
                   "C:\\*.*", "D:\\", "/P"});
  ASSERT_TRUE(run.terminal().ok());

  run.question("Do you wish to Copy C:\\A.TXT ? Y/N ");
  // Read only after the bell: before the question the terminal could still be in its starting
  // mode.
  const termios asking = run.terminal().mode();
  EXPECT_EQ(asking.c_lflag & (ICANON | ECHO), 0u) << "keys are read one by one, unechoed";
  run.type(kUp);  // matches no answer: a beep, and the question stays
  // question() has already taken the question's own bell, so only a new one can match.
  run.expect(kBell);
  run.type("y");
  run.question("Do you wish to Copy C:\\B.TXT ? Y/N ");
  run.type("N");
  run.question("Do you wish to Copy C:\\C.TXT ? Y/N ");
  run.type(kEscape);
  run.question(kAskStop);
  run.type("\r");  // Enter answers neither Y nor N
  run.expect(kBell);
  run.type("Y");
  run.question("Do you wish to Copy C:\\C.TXT ? Y/N ");  // asked again
  run.type("Y");
  run.question("Do you wish to Copy C:\\D.TXT ? Y/N ");
  run.type(kEscape);
  run.question(kAskStop);
  // A.TXT and C.TXT got a yes, B.TXT a no, and D.TXT was never decided, hence two files copied.
  run.type("n");
  run.expect("Files Copied  2 ");
  EXPECT_EQ(run.terminal().wait_for_child(kLimitMs), 3) << "the job stopped before its end";
  expect_mode_restored(run.terminal().mode());

  EXPECT_TRUE(same_tree(sources, snapshot(source)));
  EXPECT_EQ(host_files(dest), (Files{{"A.TXT", content["A.TXT"]}, {"C.TXT", content["C.TXT"]}}));
}

TEST(TerminalSessionTest, FullFloppyPromptAnsweredFromTheKeyboard) {
  if (!testing_media::missing_tools_message().empty()) {
    GTEST_SKIP() << testing_media::missing_tools_message();
  }
  struct Case {
    const char* what;
    bool go_on;  // Enter in the end; otherwise Escape, then N at the question that follows
  };
  const std::vector<Case> cases = {
      {"an arrow key is ignored, Enter goes on", true},
      {"Escape and then N stop the job", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir scratch;
    const fs::path source = scratch.subdir("source");
    // A 720K disk has 737,280 bytes in all, so either file fits alone but not both, and B.BIN
    // needs the second image.
    const Files content = {{"A.BIN", pattern(500'000, 1)}, {"B.BIN", pattern(500'000, 2)}};
    for (const auto& [name, bytes] : content) write_host_file(source / name, bytes);
    const fs::path d1 = scratch.path() / "d1.img";
    const fs::path d2 = scratch.path() / "d2.img";
    for (const fs::path& image : {d1, d2}) {
      ASSERT_TRUE(testing_media::write_floppy(image, media::FloppyType::k720K));
    }
    const HostTree sources = snapshot(source);
    TerminalRun run({"--drive", "C:=" + source.string(), "--drive",
                     "A:=" + d1.string() + "," + d2.string(), "--drive-type", "A:=720K", "--",
                     "C:\\*.*", "A:"});
    ASSERT_TRUE(run.terminal().ok());

    // Text and bell are awaited separately, so other output may come between them, which
    // question() would not allow.
    run.expect("Disk Near full please insert another and press return");
    run.expect(kBell);
    if (c.go_on) {
      run.type(std::string(kUp) + "\r");
      run.expect("Files Copied  2 ");
    } else {
      run.type(kEscape);
      run.question(kAskStop);
      run.type("N");
      run.expect("Files Copied  1 ");
    }
    EXPECT_EQ(run.terminal().wait_for_child(kLimitMs), c.go_on ? 0 : 3);
    expect_mode_restored(run.terminal().mode());

    EXPECT_TRUE(same_tree(sources, snapshot(source)));
    EXPECT_EQ(image_files(d1), (Files{{"A.BIN", content.at("A.BIN")}}));
    // After a stop the second image must be empty, without even a partial B.BIN.
    EXPECT_EQ(image_files(d2), (c.go_on ? Files{{"B.BIN", content.at("B.BIN")}} : Files{}));
    EXPECT_TRUE(fsck_clean(d1));
    EXPECT_TRUE(fsck_clean(d2));
  }
}

TEST(TerminalSessionTest, CtrlCTypedDuringACopyOntoAnImage) {
  if (!testing_media::missing_tools_message().empty()) {
    GTEST_SKIP() << testing_media::missing_tools_message();
  }
  testkit::TempDir scratch;
  const fs::path source = scratch.subdir("source");
  const Files closed = {{"A.TXT", pattern(5000, 1)}};
  write_host_file(source / "A.TXT", closed.at("A.TXT"));
  // At 32 MiB, stop_mid_copy accepts any moment between 256 KiB and 31 MiB read, a wide window to
  // hit.
  write_host_file(source / "Z.BIN", pattern(32u << 20, 2));
  const fs::path image = scratch.path() / "dest.img";
  ASSERT_TRUE(testing_media::write_volume(image, testing_media::fat16_layout(131072)));
  const HostTree sources = snapshot(source);
  TerminalRun run({"--drive", "C:=" + source.string(), "--drive", "D:=" + image.string(), "--",
                   "C:\\*.*", "D:\\"});
  ASSERT_TRUE(run.terminal().ok());
  const pid_t program = run.terminal().child_pid();
  // kill() with 0 or a negative pid would signal whole groups of processes.
  ASSERT_GT(program, 0);

  ASSERT_TRUE(stop_mid_copy(program, source / "Z.BIN"));
  run.type("\x03");  // the terminal raises SIGINT for the program, seen once it goes on
  // The child was left stopped, so without this it would never act on the Ctrl-C and the wait
  // would run out.
  ASSERT_EQ(kill(program, SIGCONT), 0);
  EXPECT_EQ(run.terminal().wait_for_child(kLimitMs), 130);
  expect_mode_restored(run.terminal().mode());

  EXPECT_TRUE(same_tree(sources, snapshot(source)));
  // The interrupted Z.BIN must leave nothing behind; this also relies on A.TXT being copied first.
  EXPECT_EQ(image_files(image), closed);
  EXPECT_TRUE(fsck_clean(image));
}

TEST(TerminalSessionTest, StopSignalWhileAQuestionWaits) {
  struct Case {
    const char* what;
    bool typed;  // Ctrl-C typed on the terminal; otherwise SIGTERM sent
    int status;
  };
  // The statuses are 128 plus the signal number: SIGINT is 2, SIGTERM is 15.
  const std::vector<Case> cases = {
      {"Ctrl-C typed", true, 130},
      {"SIGTERM", false, 143},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir scratch;
    const fs::path source = scratch.subdir("source");
    const fs::path dest = scratch.subdir("dest");
    write_host_file(source / "A.TXT", pattern(3000, 1));
    write_host_file(source / "B.TXT", pattern(3000, 2));
    const HostTree sources = snapshot(source);
    TerminalRun run({"--drive", "C:=" + source.string(), "--drive", "D:=" + dest.string(), "--",
                     "C:\\*.*", "D:\\", "/P"});
    ASSERT_TRUE(run.terminal().ok());
    run.question("Do you wish to Copy C:\\A.TXT ? Y/N ");
    run.type("Y");
    // Once B.TXT is asked about, A.TXT has been dealt with, so the signal comes with exactly one
    // copy made.
    run.question("Do you wish to Copy C:\\B.TXT ? Y/N ");
    if (c.typed) {
      run.type("\x03");
    } else {
      ASSERT_TRUE(run.terminal().signal_child(SIGTERM));
    }
    EXPECT_EQ(run.terminal().wait_for_child(kLimitMs), c.status);
    expect_mode_restored(run.terminal().mode());
    EXPECT_TRUE(same_tree(sources, snapshot(source)));
    EXPECT_EQ(host_files(dest), (Files{{"A.TXT", pattern(3000, 1)}}));
  }
}

}  // namespace
}  // namespace faults
