#include "console/system_console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "console/answer_reader.h"
#include "console/cp437.h"
#include "console/interrupt.h"
#include "console/terminal_keys.h"

namespace console {
namespace {

// How long the byte after an Escape may take to arrive and still belong to an escape sequence.
constexpr int kEscapeTimeoutMs = 50;
// Output that is not a terminal is written out once this much is held back, or once it has been
// held back this long, and at every flush point.
constexpr size_t kOutputChunk = 8192;
constexpr int64_t kHoldBackNs = 200'000'000;
// The width of a terminal that does not tell its own.
constexpr int kDefaultColumns = 80;
constexpr std::string_view kEraseLine = "\x1b[K";
// A BIOS tick is 65536 periods of the 1193182 Hz timer: about 54.9 ms, 18.2065 a second.
constexpr int64_t kTimerHz = 1193182;
constexpr int64_t kPeriodsPerTick = 65536;
constexpr double kTickNs = kPeriodsPerTick * 1e9 / kTimerHz;

constexpr std::string_view kSaveCursor =
    "\x1b"
    "7";
constexpr std::string_view kRestoreCursor =
    "\x1b"
    "8";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// What restore_terminal puts back. Plain data, since a signal handler or the exit path may read it
// at any moment.
struct SavedTerminal {
  volatile std::sig_atomic_t saved = 0;
  int fd = -1;
  termios mode = {};
  volatile std::sig_atomic_t cursor_hidden = 0;
  int cursor_fd = -1;
};
SavedTerminal g_saved;
bool g_atexit_registered = false;

bool interrupted() { return pending_interrupt() != Interrupt::kNone; }

int64_t monotonic_ns() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The coarse clock is read without a system call and is exact enough for the 0.2 s rule, so the
// check at every write costs nothing measurable.
int64_t coarse_monotonic_ns() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// True when both descriptors are the same terminal, so a line drawn on one covers the other's.
bool same_terminal(int first, int second) {
  struct stat a = {};
  struct stat b = {};
  return fstat(first, &a) == 0 && fstat(second, &b) == 0 && S_ISCHR(a.st_mode) &&
         a.st_rdev == b.st_rdev;
}

int terminal_columns(int fd) {
  winsize size = {};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultColumns;
}

// The number of characters (not bytes) of UTF-8 text.
size_t utf8_length(std::string_view text) {
  size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// The last characters of UTF-8 text, count of them.
std::string_view utf8_tail(std::string_view text, size_t count) {
  size_t start = text.size();
  while (start > 0 && count > 0) {
    --start;
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) --count;
  }
  return text.substr(start);
}

// The first characters of UTF-8 text, at most count of them.
std::string_view utf8_head(std::string_view text, size_t count) {
  size_t end = 0;
  for (size_t seen = 0; end < text.size(); ++end) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && seen++ == count) break;
  }
  return text.substr(0, end);
}

enum class WriteResult { kWritten, kRefused, kCutShort };

// Writes all of bytes. kRefused when the descriptor will take no more (a reader that went away, a
// full disk); kCutShort when an interrupt cut a blocked write short, so that a stalled reader
// cannot hold up the end of an interrupted run.
WriteResult write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) {
      if (interrupted()) return WriteResult::kCutShort;
      continue;
    }
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking descriptor inherited from the caller: wait until it takes more.
      pollfd pending = {fd, POLLOUT, 0};
      if (poll(&pending, 1, -1) < 0 && errno == EINTR && interrupted()) {
        return WriteResult::kCutShort;
      }
      continue;
    }
    return WriteResult::kRefused;
  }
  return WriteResult::kWritten;
}

class SystemConsole final : public Console {
 public:
  SystemConsole(int input_fd, int output_fd, const OutputOptions& options);
  ~SystemConsole() override;

  void write(std::string_view bytes) override;
  void flush() override;
  void flush_if_due() override;
  void show_progress(std::string_view line) override;
  void clear_progress() override;
  bool key_waiting() override;
  uint8_t read_key() override;
  bool input_ended() const override { return !input_is_terminal_ && answers_.ended(); }
  void wait_for_key(uint32_t ticks) override;
  void bell() override;
  void save_cursor() override { cursor_control(kSaveCursor); }
  void restore_cursor() override { cursor_control(kRestoreCursor); }
  void hide_cursor() override;
  void show_cursor() override;
  uint32_t ticks() override;

 private:
  int64_t now() const { return clock_ ? clock_() : coarse_monotonic_ns(); }
  // Writes out what is held back.
  void write_out();
  // Keeps the text of the terminal's last row, which a progress line on the same terminal covers.
  void note_terminal_text(std::string_view shown);
  // The DOS bytes as --text writes them: UTF-8, a CR LF pair as LF.
  void append_text(std::string_view bytes);
  void enter_key_mode();
  void ensure_key_mode();
  void cursor_control(std::string_view sequence);
  // Terminal input: reads what has arrived within timeout_ms (-1: no limit) into the decoder.
  // False when nothing was read (time out, interrupt, or the terminal has gone).
  bool fill_keys(int timeout_ms);
  // Completes a sequence begun by the bytes read so far, or times it out.
  void settle_keys();
  // Non-terminal input: the next byte, or nothing once it has ended.
  std::optional<uint8_t> next_answer_byte();

  const int input_fd_;
  const int output_fd_;
  const bool input_is_terminal_;
  const bool output_is_terminal_;
  const int64_t start_ns_;
  const bool text_;
  const int progress_fd_;
  const bool progress_enabled_;
  const bool progress_on_terminal_;
  const bool progress_covers_output_;
  const std::function<int64_t()> clock_;
  std::string output_;
  bool output_failed_ = false;
  int64_t last_write_ns_ = 0;
  bool output_written_ = false;
  bool pending_cr_ = false;  // --text: a CR whose LF may come with the next write
  std::string open_row_;     // the terminal's text since its last line end
  bool progress_shown_ = false;
  termios key_mode_ = {};
  bool key_mode_set_ = false;
  TerminalKeyDecoder decoder_;
  bool terminal_gone_ = false;
  AnswerReader answers_;
  std::array<uint8_t, 512> input_buffer_ = {};
  size_t input_next_ = 0;
  size_t input_end_ = 0;
  EndOfInputKeys end_keys_;  // for the terminal once it has gone, and after an interrupt
  int bell_fd_ = -1;
  bool bell_tried_ = false;
};

SystemConsole::SystemConsole(int input_fd, int output_fd, const OutputOptions& options)
    : input_fd_(input_fd),
      output_fd_(output_fd),
      input_is_terminal_(isatty(input_fd) == 1),
      output_is_terminal_(isatty(output_fd) == 1),
      start_ns_(monotonic_ns()),
      text_(options.text),
      progress_fd_(options.progress_fd),
      progress_enabled_(progress_wanted(options)),
      progress_on_terminal_(isatty(options.progress_fd) == 1),
      progress_covers_output_(output_is_terminal_ && progress_on_terminal_ &&
                              same_terminal(output_fd, options.progress_fd)),
      clock_(options.clock),
      answers_([this] { return next_answer_byte(); }) {
  if (input_is_terminal_) enter_key_mode();
}

SystemConsole::~SystemConsole() {
  if (pending_cr_) output_ += '\r';
  pending_cr_ = false;
  flush();
  if (g_saved.cursor_hidden && g_saved.cursor_fd == output_fd_) show_cursor();
  flush();
  if (key_mode_set_ && g_saved.fd == input_fd_) {
    restore_terminal();
    g_saved.saved = 0;
  }
  if (bell_fd_ >= 0) close(bell_fd_);
}

void SystemConsole::enter_key_mode() {
  termios original = {};
  if (tcgetattr(input_fd_, &original) != 0) return;
  g_saved.saved = 0;
  g_saved.fd = input_fd_;
  g_saved.mode = original;
  g_saved.saved = 1;
  if (!g_atexit_registered) {
    g_atexit_registered = std::atexit(restore_terminal) == 0;
  }
  key_mode_ = original;
  // Keys one at a time without echo; ISIG stays on so Ctrl-C raises SIGINT. IEXTEN off so Ctrl-V
  // and Ctrl-O are keys like the others.
  key_mode_.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
  key_mode_.c_cc[VMIN] = 1;
  key_mode_.c_cc[VTIME] = 0;
  // TCSANOW, not TCSAFLUSH: keys typed ahead stay queued.
  key_mode_set_ = tcsetattr(input_fd_, TCSANOW, &key_mode_) == 0;
}

void SystemConsole::ensure_key_mode() {
  // A job stopped with Ctrl-Z and resumed may find the terminal set back by the shell.
  termios current = {};
  if (!key_mode_set_ || tcgetattr(input_fd_, &current) != 0) return;
  if ((current.c_lflag & (ICANON | ECHO)) != 0) tcsetattr(input_fd_, TCSANOW, &key_mode_);
}

void SystemConsole::write(std::string_view bytes) {
  clear_progress();
  if (output_is_terminal_) {
    const std::string shown = cp437_to_terminal(bytes);
    note_terminal_text(shown);
    output_ += shown;
    write_out();
    return;
  }
  if (text_) {
    append_text(bytes);
  } else {
    output_.append(bytes);
  }
  if (output_.size() >= kOutputChunk) {
    write_out();
  } else {
    flush_if_due();
  }
}

void SystemConsole::append_text(std::string_view bytes) {
  for (const char c : cp437_to_terminal(bytes)) {
    if (pending_cr_ && c != '\n') output_ += '\r';
    pending_cr_ = c == '\r';
    if (!pending_cr_) output_ += c;
  }
}

void SystemConsole::note_terminal_text(std::string_view shown) {
  const size_t end = shown.find_last_of("\r\n");
  if (end == std::string_view::npos) {
    open_row_.append(shown);
  } else {
    open_row_.assign(shown.substr(end + 1));
  }
}

void SystemConsole::write_out() {
  if (output_.empty()) return;
  if (!output_failed_) {
    // Once standard output refuses bytes the rest is dropped; the run itself goes on.
    output_failed_ = write_all(output_fd_, output_) == WriteResult::kRefused;
  }
  output_.clear();
  output_written_ = true;
  last_write_ns_ = now();
}

void SystemConsole::flush() {
  clear_progress();
  write_out();
}

void SystemConsole::flush_if_due() {
  // Output held back after a quiet spell goes out at once: the first line of a burst shows when
  // it is written, the rest of the burst at most 0.2 s later.
  if (output_.empty()) return;
  if (!output_written_ || now() - last_write_ns_ >= kHoldBackNs) write_out();
}

void SystemConsole::show_progress(std::string_view line) {
  if (!progress_enabled_) return;
  write_out();
  std::string shown;
  if (progress_on_terminal_) {
    // One row, never wrapped, so that the carriage return and erase take it all away.
    const size_t room = static_cast<size_t>(terminal_columns(progress_fd_) - 1);
    shown = "\r";
    shown += utf8_head(line, room);
    shown += kEraseLine;
    progress_shown_ = true;
  } else {
    // Progress asked for into a pipe or file: plain lines, nothing to erase.
    shown = std::string(line) + "\n";
  }
  write_all(progress_fd_, shown);
}

void SystemConsole::clear_progress() {
  if (!progress_shown_) return;
  progress_shown_ = false;
  std::string erase = "\r";
  erase += kEraseLine;
  if (progress_covers_output_) {
    // The progress line was drawn over the last row of an open line: that row comes back.
    const size_t columns = static_cast<size_t>(terminal_columns(progress_fd_));
    const size_t length = utf8_length(open_row_);
    size_t row = length % columns;
    if (row == 0 && length > 0) row = columns;
    erase += utf8_tail(open_row_, row);
  }
  write_all(progress_fd_, erase);
}

void SystemConsole::cursor_control(std::string_view sequence) {
  if (!output_is_terminal_) return;
  clear_progress();
  output_.append(sequence);
  write_out();
}

void SystemConsole::hide_cursor() {
  if (!output_is_terminal_) return;
  cursor_control(kHideCursor);
  g_saved.cursor_fd = output_fd_;
  g_saved.cursor_hidden = 1;
}

void SystemConsole::show_cursor() {
  if (!output_is_terminal_) return;
  cursor_control(kShowCursor);
  g_saved.cursor_hidden = 0;
}

bool SystemConsole::fill_keys(int timeout_ms) {
  if (terminal_gone_) return false;
  pollfd pending = {input_fd_, POLLIN, 0};
  const int ready = poll(&pending, 1, timeout_ms);
  if (ready <= 0) return false;  // time out, or EINTR: the caller looks at the flag
  std::array<uint8_t, 64> bytes = {};
  const ssize_t count = ::read(input_fd_, bytes.data(), bytes.size());
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  if (count <= 0) {
    // The terminal hung up: no key will come any more.
    terminal_gone_ = true;
    return false;
  }
  for (ssize_t i = 0; i < count; ++i) decoder_.feed(bytes[static_cast<size_t>(i)]);
  return true;
}

void SystemConsole::settle_keys() {
  while (decoder_.incomplete()) {
    if (!fill_keys(kEscapeTimeoutMs)) decoder_.timeout();
  }
}

std::optional<uint8_t> SystemConsole::next_answer_byte() {
  while (input_next_ == input_end_) {
    const ssize_t count = ::read(input_fd_, input_buffer_.data(), input_buffer_.size());
    if (count < 0 && errno == EINTR && !interrupted()) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A non-blocking input inherited from the caller: wait for it as a blocking read would.
      pollfd pending = {input_fd_, POLLIN, 0};
      if (poll(&pending, 1, -1) < 0 && (errno != EINTR || interrupted())) return std::nullopt;
      continue;
    }
    if (count <= 0) return std::nullopt;  // the end, an error, or an interrupt
    input_next_ = 0;
    input_end_ = static_cast<size_t>(count);
  }
  return input_buffer_[input_next_++];
}

bool SystemConsole::key_waiting() {
  if (!input_is_terminal_ || interrupted()) return false;
  if (!decoder_.has_key()) {
    ensure_key_mode();
    while (fill_keys(0)) {
    }
    settle_keys();
  }
  return decoder_.has_key();
}

uint8_t SystemConsole::read_key() {
  flush();
  if (interrupted()) return end_keys_.next();
  if (!input_is_terminal_) return answers_.read_key();
  while (!decoder_.has_key()) {
    if (interrupted() || terminal_gone_) return end_keys_.next();
    ensure_key_mode();
    fill_keys(-1);
    settle_keys();
  }
  return decoder_.take_key();
}

void SystemConsole::wait_for_key(uint32_t ticks) {
  flush();
  if (!input_is_terminal_ || !output_is_terminal_) return;
  ensure_key_mode();
  // The BIOS wait empties the keyboard buffer first.
  while (fill_keys(0)) {
  }
  decoder_.clear();
  const int64_t deadline =
      monotonic_ns() + static_cast<int64_t>(static_cast<double>(ticks) * kTickNs);
  while (!decoder_.has_key() && !interrupted() && !terminal_gone_) {
    int timeout_ms = -1;
    if (ticks > 0) {
      const int64_t left_ns = deadline - monotonic_ns();
      if (left_ns <= 0) return;
      timeout_ms = static_cast<int>((left_ns + 999'999) / 1'000'000);
    }
    ensure_key_mode();
    if (fill_keys(timeout_ms)) settle_keys();
  }
}

void SystemConsole::bell() {
  flush();
  if (!bell_tried_) {
    bell_tried_ = true;
    bell_fd_ = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  if (bell_fd_ >= 0) write_all(bell_fd_, "\a");
}

uint32_t SystemConsole::ticks() {
  const int64_t elapsed = monotonic_ns() - start_ns_;
  const int64_t seconds = elapsed / 1'000'000'000;
  const int64_t rest_ns = elapsed % 1'000'000'000;
  // Timer periods counted exactly in integers, then whole ticks.
  const int64_t periods = seconds * kTimerHz + rest_ns * kTimerHz / 1'000'000'000;
  return static_cast<uint32_t>(periods / kPeriodsPerTick);
}

}  // namespace

bool progress_wanted(const OutputOptions& options) {
  return options.progress.value_or(isatty(options.progress_fd) == 1);
}

std::unique_ptr<Console> make_system_console(const OutputOptions& options) {
  return make_console_on(0, 1, options);
}

std::unique_ptr<Console> make_console_on(int input_fd, int output_fd,
                                         const OutputOptions& options) {
  return std::make_unique<SystemConsole>(input_fd, output_fd, options);
}

void restore_terminal() {
  if (g_saved.cursor_hidden && g_saved.cursor_fd >= 0) {
    constexpr char kShow[] = "\x1b[?25h";
    ssize_t ignored = ::write(g_saved.cursor_fd, kShow, sizeof kShow - 1);
    (void)ignored;
    g_saved.cursor_hidden = 0;
  }
  if (g_saved.saved) tcsetattr(g_saved.fd, TCSANOW, &g_saved.mode);
}

}  // namespace console
