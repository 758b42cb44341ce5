#pragma once

// Work shared by the calling thread and as many others as start.

#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace common {

// Runs `work` on this thread and on up to `threads - 1` others, as many as can be started,
// and returns once every one has returned. An exception that any of them throws is thrown
// again here, the first, after all have ended: no thread but the caller's ends the process.
template <typename Work>
void run_beside(std::size_t threads, const Work& work) {
  std::mutex mutex;
  std::exception_ptr failure;
  const auto guarded = [&] {
    try {
      work();
    } catch (...) {
      const std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> others;
    for (std::size_t t = 1; t < threads; ++t) {
      try {
        others.emplace_back(guarded);
      } catch (const std::system_error&) {
        break;  // the threads there are do the rest
      } catch (const std::bad_alloc&) {
        break;
      }
    }
    guarded();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace common
