#include "testing/console/scripted_console.h"

#include <optional>
#include <utility>

#include "console/interrupt.h"
#include "console/keys.h"

namespace testkit {
namespace {

bool interrupted() { return console::pending_interrupt() != console::Interrupt::kNone; }

}  // namespace

ScriptedConsole::ScriptedConsole(Input input)
    : input_(input), answers_([this]() -> std::optional<uint8_t> {
        if (!ask_hook()) return std::nullopt;
        const uint8_t byte = keys_.front();
        keys_.pop_front();
        return byte;
      }) {}

void ScriptedConsole::type(std::string_view keys) {
  bool scan_code_next = false;  // the byte after a 0 is a scan code, taken as it is
  for (const char c : keys) {
    const auto key = static_cast<uint8_t>(c);
    const bool enter = input_ == Input::kTerminal && key == '\n' && !scan_code_next;
    keys_.push_back(enter ? console::kEnterKey : key);
    scan_code_next = !scan_code_next && key == console::kExtendedPrefix;
  }
}

void ScriptedConsole::type_extended(uint8_t scan_code) {
  keys_.push_back(console::kExtendedPrefix);
  keys_.push_back(scan_code);
}

void ScriptedConsole::on_idle(std::function<void(ScriptedConsole&)> hook) {
  idle_hook_ = std::move(hook);
}

void ScriptedConsole::end_input() { input_ended_ = true; }

bool ScriptedConsole::ask_hook() {
  if (keys_.empty() && !input_ended_ && idle_hook_) {
    // A copy, so that the hook may replace itself while it runs.
    auto hook = idle_hook_;
    hook(*this);
  }
  return !keys_.empty();
}

void ScriptedConsole::write(std::string_view bytes) { output_.append(bytes); }

bool ScriptedConsole::key_waiting() {
  return input_ == Input::kTerminal && !keys_.empty() && !interrupted();
}

uint8_t ScriptedConsole::read_key() {
  if (interrupted()) return end_keys_.next();
  if (input_ == Input::kPipe) return answers_.read_key();
  if (!ask_hook()) return end_keys_.next();
  const uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

void ScriptedConsole::wait_for_key(uint32_t ticks) {
  ++waits_;
  if (input_ == Input::kPipe || interrupted()) return;
  keys_.clear();  // the BIOS wait empties the keyboard buffer first
  if (ticks == 0) {
    ask_hook();  // nobody types: return rather than wait for ever
    return;
  }
  for (uint32_t passed = 0; passed < ticks; ++passed) {
    if (ask_hook() || interrupted()) return;
    ++clock_;
  }
}

}  // namespace testkit
