// The log of commits one process writes and the processes it forked read.

#include "history/commit_log.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace notesweep::history {
namespace {

// Repeats one byte through the whole id, so different numbers give different ids.
ObjectId id_of(unsigned char byte) {
  ObjectId id;
  id.bytes.fill(byte);
  return id;
}

TEST(CommitLog, AForkedProcessReadsWhatIsWrittenAfterTheFork) {
  auto log = CommitLog::create(3);
  ASSERT_TRUE(log);
  ASSERT_TRUE(log->append(id_of(1), {id_of(10), {id_of(2), id_of(3)}, 100}));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    KnownCommits known;
    std::size_t taken = log->read_into(0, known);
    // Reading resumes from the count already taken. The wait is bounded at 5000 sleeps of a
    // millisecond, so a lost entry fails the test instead of hanging it.
    for (int wait = 0; taken < 2 && wait < 5000; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      taken = log->read_into(taken, known);
    }
    // The child reports through its exit status, since a failed expectation in its copy of the
    // test would not reach the parent.
    const bool seen = taken == 2 && known.size() == 2 && known.at(id_of(1)).time == 100 &&
                      known.at(id_of(1)).parents == std::vector{id_of(2), id_of(3)} &&
                      known.at(id_of(2)).tree == id_of(20) && known.at(id_of(2)).parents.empty();
    ::_exit(seen ? 0 : 1);
  }
  ASSERT_TRUE(log->append(id_of(2), {id_of(20), {}, 200}));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(CommitLog, ACommitOfManyParentsOrOneTooManyIsLeftToTheWalks) {
  auto log = CommitLog::create(1);
  ASSERT_TRUE(log);
  // Three parents are refused without using up the only place in the log, which is why the next
  // append still fits and the one after it doesn't.
  EXPECT_FALSE(log->append(id_of(1), {id_of(10), {id_of(2), id_of(3), id_of(4)}, 1}));
  EXPECT_TRUE(log->append(id_of(2), {id_of(20), {id_of(3)}, 2}));
  EXPECT_FALSE(log->append(id_of(3), {id_of(30), {}, 3}));
  KnownCommits known;
  EXPECT_EQ(log->read_into(0, known), 1u);
  EXPECT_TRUE(known.contains(id_of(2)));
}

}  // namespace
}  // namespace notesweep::history
