#include "console/interrupt.h"

#include <signal.h>

#include <csignal>

namespace console {
namespace {

// The Interrupt value as a number, the only thing the handler touches.
volatile std::sig_atomic_t g_request = static_cast<int>(Interrupt::kNone);

extern "C" void on_stop_signal(int signal_number) {
  if (signal_number == SIGTERM) {
    g_request = static_cast<int>(Interrupt::kTerminate);
  } else if (g_request == static_cast<int>(Interrupt::kNone)) {
    g_request = static_cast<int>(Interrupt::kInterrupt);
  }
}

void install_handler(int signal_number) {
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  // Both stop signals are held off while either handler runs, so the flag is never torn.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read must return so the flag is seen
  sigaction(signal_number, &action, nullptr);
}

void ignore(int signal_number) {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void install_signal_dispositions() {
  ignore(SIGXFSZ);
  ignore(SIGPIPE);
}

void install_interrupt_handlers() {
  install_signal_dispositions();
  struct sigaction current = {};
  if (sigaction(SIGINT, nullptr, &current) != 0 || current.sa_handler != SIG_IGN) {
    install_handler(SIGINT);
  }
  install_handler(SIGTERM);
}

Interrupt pending_interrupt() { return static_cast<Interrupt>(static_cast<int>(g_request)); }

void request_interrupt(Interrupt kind) { g_request = static_cast<int>(kind); }

void clear_interrupt() { g_request = static_cast<int>(Interrupt::kNone); }

}  // namespace console
