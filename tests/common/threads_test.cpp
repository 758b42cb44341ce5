#include "common/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

// Every thread's work runs, and a throw on one that is not the caller's reaches the caller
// after all have ended instead of ending the process.
TEST(RunBeside, EveryThreadWorksAndAThrowReachesTheCaller) {
  for (const std::size_t threads : {1u, 2u, 8u}) {
    SCOPED_TRACE(threads);
    std::atomic<std::size_t> ran{0};
    common::run_beside(threads, [&] { ++ran; });
    EXPECT_EQ(ran.load(), threads);

    std::atomic<std::size_t> started{0};
    std::atomic<std::size_t> ended{0};
    const auto throwing = [&] {
      // The last to start throws: with more than one thread, not the caller's.
      if (++started == threads) throw std::runtime_error("worker");
      ++ended;
    };
    EXPECT_THROW(common::run_beside(threads, throwing), std::runtime_error);
    EXPECT_EQ(ended.load(), threads - 1);
  }
}

}  // namespace
