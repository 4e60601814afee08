#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace dos {

// Starts up to count threads running body, each with every signal blocked from its first
// instruction (signals stay with the program's own thread, whose handlers they are written for).
// Fewer, or none, where the host lets no more threads start; the caller joins those it gets.
std::vector<std::thread> start_signal_free_threads(size_t count, const std::function<void()>& body);

}  // namespace dos
