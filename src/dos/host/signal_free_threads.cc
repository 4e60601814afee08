#include "dos/host/signal_free_threads.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

namespace dos {

std::vector<std::thread> start_signal_free_threads(size_t count,
                                                   const std::function<void()>& body) {
  // A thread takes the mask of the thread that starts it.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::vector<std::thread> threads;
  try {
    for (size_t k = 0; k < count; ++k) threads.emplace_back(body);
  } catch (const std::system_error&) {
    // No more threads: those started do the work.
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return threads;
}

}  // namespace dos
