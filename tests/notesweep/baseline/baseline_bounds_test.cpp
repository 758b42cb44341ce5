// A hostile baseline: nested to the reader's depth limit on a small stack, strings far
// larger than anything kept, a file rewritten while it is read, and memory that runs out on
// whichever thread reads it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "baseline/baseline.hpp"
#include "baseline/baseline_file.hpp"
#include "common/system_calls.hpp"
#include "fake_system_calls.hpp"
#include "shell.hpp"
#include "workspace.hpp"

namespace {

using testing_support::TempDir;

constexpr std::string_view kHead = "{\"todos\": [], \"statistics\": {}, \"extra\": ";

// `open` `depth` times, then `close` as often.
std::string nested(int depth, std::string_view open, std::string_view close) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += "1";
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

// Runs `body` on a thread with a stack of `bytes`.
void on_small_stack(std::size_t bytes, void (*body)(void*), void* arg) {
  struct Call {
    void (*body)(void*);
    void* arg;
  } call{body, arg};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, std::max<std::size_t>(bytes, PTHREAD_STACK_MIN)), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  auto* c = static_cast<Call*>(p);
                  c->body(c->arg);
                  return nullptr;
                },
                &call),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(BaselineBounds, AValueNestedToTheDepthLimitIsReadOnASmallStack) {
  struct Case {
    std::string text;
    bool report;
  };
  std::vector<Case> cases = {
      {std::string(kHead) + nested(250, "[", "]") + "}", true},
      {std::string(kHead) + nested(250, "{\"a\": ", "}") + "}", true},
      {std::string(kHead) + nested(250, "[{\"a\": [", "]}]") + "}", false},  // too deep
  };
  for (Case& c : cases) {
    struct Run {
      Case* c;
      bool parsed = false;
      std::string reason;
    } run{&c, false, {}};
    on_small_stack(
        24 << 10,
        [](void* p) {
          auto* r = static_cast<Run*>(p);
          r->parsed = notesweep::parse_baseline(r->c->text, r->reason).has_value();
        },
        &run);
    EXPECT_EQ(run.parsed, c.report) << run.reason;
    if (!c.report) {
      EXPECT_TRUE(run.reason.starts_with("not JSON")) << run.reason;
    }
  }
}

// A text made as it is read: `size` bytes of "a" between `head` and `tail`.
class Generated : public notesweep::BaselineSource {
 public:
  Generated(std::string head, std::uint64_t size, std::string tail)
      : head_(std::move(head)), size_(size), tail_(std::move(tail)) {}
  std::optional<std::size_t> read(char* buffer, std::size_t room, std::string&) override {
    std::size_t n = 0;
    const auto part = [&](std::uint64_t from, std::uint64_t length, const char* bytes) {
      if (n == room || at_ < from || at_ >= from + length) return;
      const auto take =
          static_cast<std::size_t>(std::min<std::uint64_t>(room - n, from + length - at_));
      if (bytes != nullptr) {
        std::memcpy(buffer + n, bytes + (at_ - from), take);
      } else {
        std::memset(buffer + n, 'a', take);
      }
      n += take;
      at_ += take;
    };
    part(0, head_.size(), head_.data());
    part(head_.size(), size_, nullptr);
    part(head_.size() + size_, tail_.size(), tail_.data());
    return n;
  }

 private:
  std::string head_;
  std::uint64_t size_;
  std::string tail_;
  std::uint64_t at_ = 0;
};

// Whether `body` succeeds in a child whose address space may grow by `room` bytes alone.
bool within_memory(std::uint64_t room, bool (*body)()) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    const rlim_t limit = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + room;
    const rlimit cap{limit, limit};
    ::setrlimit(RLIMIT_AS, &cap);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(BaselineBounds, ASkippedStringOrKeyCostsItsLengthNotItsBytes) {
  if (testing_support::kSanitized) {
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the limits";
  }
  // 256 MiB each, read in a child that has 32 MiB to spare.
  EXPECT_TRUE(within_memory(32 << 20, [] {
    Generated source(std::string(kHead) + "\"", std::uint64_t{1} << 28, "\"}");
    std::string reason;
    return notesweep::parse_baseline(source, reason).has_value();
  }));
  EXPECT_TRUE(within_memory(32 << 20, [] {
    Generated source(std::string(kHead) + "1, \"", std::uint64_t{1} << 28, "\": 2}");
    std::string reason;
    return notesweep::parse_baseline(source, reason).has_value();
  }));
}

TEST(BaselineBounds, AFileRewrittenWhileItIsReadSaysSo) {
  TempDir dir;
  const std::string path = dir / "base.json";
  testing_support::write_file(path, "{\"todos\": [], \"statistics\": {}" + std::string(70000, ' '));
  testing_support::FaultySystemCalls calls;
  // Another program rewrites it after the first window is read.
  calls.before({testing_support::Call::Read, "base.json", 0, 0, 2},
               [&] { testing_support::write_file(path, "[1, 2, 3]"); });
  common::ScopedSystemCalls scoped(calls);
  notesweep::PendingBaseline pending(path, dir.path(), false);
  EXPECT_FALSE(pending.wait());
  const auto stop = pending.stop();
  ASSERT_TRUE(stop);
  EXPECT_NE(stop->text.find(": changed while it was read\n"), std::string::npos) << stop->text;
}

// Memory that runs out while the baseline is read, on its own thread or on the main one, is
// the run's out-of-memory error: never an abort.
TEST(BaselineBounds, MemoryRunOutWhileReadingIsTheRunsErrorOnEveryThread) {
  if (testing_support::kSanitized) {
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under the limits";
  }
  TempDir dir;
  testing_support::write_file(dir / "a.rs", "// TODO x\n");
  {
    std::ofstream big(dir / "big.json");
    big << "{\"todos\": [{\"file\": \"" << std::string(std::size_t{96} << 20, 'a')
        << "\", \"line\": 1, \"type\": \"TODO\", \"text\": \"x\"}], \"statistics\": {}}";
  }
  const std::string tool = testing_support::tool_path("notesweep");
  int out_of_memory = 0;
  for (const int limit : {100000, 200000, 300000, 400000, 600000}) {
    for (const char* jobs : {"1", "4"}) {
      const auto run = testing_support::run_shell(
          "cd " + testing_support::shell_quoted(dir.path()) + " && ulimit -v " +
          std::to_string(limit) + " && " + testing_support::shell_quoted(tool) + " -j " + jobs +
          " --baseline big.json . 2>&1 >/dev/null");
      SCOPED_TRACE("ulimit -v " + std::to_string(limit) + ", -j " + jobs + ": " + run.out);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(std::ranges::count(run.out, '\n'), 1);
      out_of_memory += run.out.find("OutOfMemory") != std::string::npos ? 1 : 0;
    }
  }
  EXPECT_GT(out_of_memory, 0);
}

}  // namespace
