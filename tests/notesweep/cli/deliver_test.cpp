#include "cli/deliver.hpp"

#include <gtest/gtest.h>

#include <new>
#include <string>

namespace notesweep {
namespace {

// What the sink below was given; a sink is a plain function.
std::string written;

void out_until_second(std::string_view piece) {
  if (piece == "second") throw std::bad_alloc();
  written += piece;
}

// A piece that the writing thread cannot write throws on the thread that made the pieces,
// where the tool's main turns it into its out-of-memory line, and nothing after it is written.
TEST(Deliver, AThrowOfTheWritingThreadReachesTheMakingThread) {
  for (const bool on_threads : {false, true}) {
    SCOPED_TRACE(on_threads);
    RunOptions options;
    options.output = std::string(kStandardOutput);
    written.clear();
    const RenderDocument render = [](const Taker& taker) {
      for (const char* piece : {"first", "second", "third"}) taker.take(piece);
    };
    EXPECT_THROW(
        (void)deliver(options, render, on_threads, out_until_second, [](std::string_view) {}),
        std::bad_alloc);
    EXPECT_EQ(written, "first");
  }
}

}  // namespace
}  // namespace notesweep
