/*
 * Runs qemu-img on an image file and takes the format and the backing file name out of the JSON it
 * prints. The child's output comes through a pipe and its complaints through a memory file; both
 * are collected and the child is reaped before the result is judged. The JSON is read by a small
 * forward-only parser that gives up at the first thing it cannot parse, so malformed text ends as
 * a missing member.
 */
#include "media/qemu_image_info.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace media {
namespace {

// A reader of JSON text that finds one member of the outermost object.
class JsonReader {
 public:
  // Keeps a view, not a copy: the text must outlive the reader.
  explicit JsonReader(std::string_view text) : text_(text) {}

  std::optional<std::string> member(std::string_view key) {
    space();
    if (!take('{')) return std::nullopt;
    space();
    if (take('}')) return std::nullopt;
    for (;;) {
      std::string name;
      space();
      if (!string(&name)) return std::nullopt;
      space();
      if (!take(':')) return std::nullopt;
      space();
      // Only a string value counts; a member of this name with another kind of value is passed
      // over and the search goes on. Names inside nested objects are consumed by value and cannot
      // match: {"a":{"format":"x"},"format":"vmdk"} gives vmdk.
      if (name == key && peek() == '"') {
        std::string value;
        return string(&value) ? std::optional<std::string>(value) : std::nullopt;
      }
      if (!value(0)) return std::nullopt;
      space();
      if (take('}')) return std::nullopt;
      if (!take(',')) return std::nullopt;
    }
  }

 private:
  // The null character stands for the end of the text, so callers can test the next character
  // without a bounds check.
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  bool take(char c) {
    if (peek() != c) return false;
    ++at_;
    return true;
  }
  void space() {
    while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_]) != nullptr) ++at_;
  }

  static void append_utf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      // The lead byte carries the high bits and each following byte six more: E9h becomes C3h A9h.
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  bool hex4(uint32_t& code) {
    if (at_ + 4 > text_.size()) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return false;
      code = code << 4 | static_cast<uint32_t>(digit);
    }
    return true;
  }

  // Appends the decoded text to out, which may hold part of it when the result is false. Bytes
  // outside escapes are copied unchanged, so UTF-8 in the input passes through.
  bool string(std::string* out) {
    if (!take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char escaped = text_[at_++];
      switch (escaped) {
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case 't':
          *out += '\t';
          break;
        case 'u': {
          uint32_t code = 0;
          if (!hex4(code)) return false;
          // A code point above FFFFh is written as two escapes, a high and a low surrogate, each
          // giving ten bits: D83Dh and DE00h make 10000h + F400h + 200h = 1F600h.
          if (code >= 0xD800 && code < 0xDC00 && text_.substr(at_, 2) == "\\u") {
            at_ += 2;
            uint32_t low = 0;
            if (!hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(*out, code);
          break;
        }
        default:
          *out += escaped;
          break;  // \" \\ \/
      }
    }
    return false;
  }

  // Passes over one value of any kind; depth bounds the nesting.
  bool value(int depth) {
    // value calls itself for each level, so the bound keeps deeply nested text from exhausting the
    // stack.
    if (depth > 64) return false;
    const char c = peek();
    if (c == '"') {
      std::string ignored;
      return string(&ignored);
    }
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++at_;
      space();
      if (take(close)) return true;
      for (;;) {
        space();
        if (c == '{') {
          std::string ignored;
          if (!string(&ignored)) return false;
          space();
          if (!take(':')) return false;
          space();
        }
        if (!value(depth + 1)) return false;
        space();
        if (take(close)) return true;
        if (!take(',')) return false;
      }
    }
    // Numbers, true, false and null are passed over by their letters alone, without checking their
    // form. Taking no character at all means that no value starts here.
    const size_t start = at_;
    while (at_ < text_.size() && std::strchr("+-.0123456789eEtrufalsn", text_[at_]) != nullptr)
      ++at_;
    return at_ > start;
  }

  std::string_view text_;
  size_t at_ = 0;
};

// Everything read from fd until its end.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // A read error ends the text just as the end of the file does; what came before it is
    // returned.
    if (got <= 0) return text;
    text.append(buffer, static_cast<size_t>(got));
  }
}

// The first line of qemu-img's complaint, without its program name.
std::string first_line(std::string text) {
  text = text.substr(0, text.find('\n'));
  if (text.rfind("qemu-img: ", 0) == 0) text.erase(0, 10);
  return text.empty() ? "no reason given" : text;
}

}  // namespace

// Each lookup needs a fresh reader, since at_ only moves forward.
std::optional<std::string> json_member_string(std::string_view json, std::string_view key) {
  return JsonReader(json).member(key);
}

base::Result<QemuImageInfo, base::Refusal> read_qemu_image_info(const std::string& path,
                                                                const std::string& format) {
  int out[2] = {-1, -1};
  // Close-on-exec keeps the child from inheriting both ends; the copy that dup2 makes on its
  // standard output does not carry the flag.
  if (::pipe2(out, O_CLOEXEC) != 0) return base::Refusal{"no pipe for qemu-img"};
  // A memory file never fills up as a second pipe could, so the child cannot block on its
  // complaints while the parent reads its output. If it cannot be made, the child keeps the
  // parent's standard error and a failure reads "no reason given".
  const int errors = ::memfd_create("qemu-img errors", MFD_CLOEXEC);
  // The -U option lets qemu-img read an image that is locked elsewhere, -f spares it from guessing
  // the format, and -- keeps a path from being taken as an option.
  std::vector<std::string> words = {"qemu-img", "info",          "-U", "-f",
                                    format,     "--output=json", "--", path};
  std::vector<char*> argv;
  // These pointers lead into words, which must stay unchanged until the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (errors >= 0) posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // In a process group of its own, the child does not get an interrupt typed at the terminal for
  // this program.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "qemu-img", &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (spawned != 0) {
    ::close(out[0]);
    if (errors >= 0) ::close(errors);
    return base::Refusal{std::string("qemu-img cannot be started (") + std::strerror(spawned) +
                         "; Debian package qemu-utils)"};
  }
  // Reading ends when no write end is left open, hence the parent's own was closed first. It also
  // comes before waitpid, since a child with more output than the pipe holds would otherwise never
  // exit.
  const std::string json = read_all(out[0]);
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::string complaint;
  // The child wrote through the same file offset, which now stands at the end, so the file is
  // rewound before it is read.
  if (errors >= 0) {
    ::lseek(errors, 0, SEEK_SET);
    complaint = read_all(errors);
    ::close(errors);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return base::Refusal{first_line(complaint)};
  // An account that does not even name the format read is none.
  if (json_member_string(json, "format") != format) {
    return base::Refusal{"qemu-img gave no account of it as " + format};
  }
  // Without a backing-filename string the optional stays empty, which means the image stands
  // alone.
  return QemuImageInfo{json_member_string(json, "backing-filename")};
}

}  // namespace media
