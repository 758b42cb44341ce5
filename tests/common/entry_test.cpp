#include "common/entry.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <new>
#include <string>

#include "golden.hpp"

namespace {

TEST(ExitOnError, RendersTheErrorOnStandardErrorAndExitsWithOne) {
  EXPECT_EXIT(
      common::ExitOnError()(common::FsResult<void>(std::unexpected(common::FsError::os(2)))),
      testing::ExitedWithCode(1),
      "^Error: Os \\{ code: 2, kind: NotFound, message: \"No such file or directory\" "
      "\\}\n$");

  // A success has to return and print nothing. This runs in the test process itself, so an exit
  // here would end the whole run.
  testing::internal::CaptureStderr();
  common::ExitOnError()(common::FsResult<void>{});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(ExitOnError, ExitsWithTheCodeAfterTheBannerAndTheRendering) {
  EXPECT_EXIT(
      common::ExitOnError("Failed to write", 101)(common::FsError::os(21)),
      testing::ExitedWithCode(101),
      "^Failed to write: Os \\{ code: 21, kind: IsADirectory, message: \"Is a directory\" \\}\n$");
  EXPECT_EXIT(common::ExitOnError()(common::FsResult<int>(std::unexpected(common::FsError::os(2)))),
              testing::ExitedWithCode(1), "^Error: Os \\{ code: 2, kind: NotFound");
  EXPECT_EQ(common::ExitOnError()(common::FsResult<int>(7)), 7);
}

TEST(ExitOnError, NamesTheBackupThatAFailedWriteLeft) {
  EXPECT_EXIT(common::ExitOnError()(common::FsError::os(28).with_backup("a.rs.backup")),
              testing::ExitedWithCode(1),
              "^Error: Os \\{ code: 28, kind: StorageFull, message: \"No space left on device\" "
              "\\}\nThe old content is kept in a\\.rs\\.backup\n$");
}

// A backup that an interrupted run left is put back by a copy over the file, which keeps its
// other names and attributes (a move would not); the files that run wrote before it are
// named, as they may already hold their new text.
TEST(ExitOnError, TellsHowToPutALeftBackupBackAndWhatTheRunWroteBeforeIt) {
  const auto left = common::FsError::backup_left()
                        .with_path("/tmp/.it's.rs.dev1-ino2-uid3.0123456789abcdef.backup")
                        .with_file("src/it's.rs");
  EXPECT_EQ(common::backup_line(left),
            "To put the old content back: cp -- '/tmp/.it'\\''s.rs.dev1-ino2-uid3.0123456789abcdef."
            "backup' 'src/it'\\''s.rs'\n");
  EXPECT_EQ(
      common::backup_line(common::FsError(left).with_written_before("  src/a.rs\n  src/b.rs\n")),
      common::backup_line(left) +
          "The interrupted run wrote these files before it; they may already hold their "
          "new text:\n  src/a.rs\n  src/b.rs\n");
}

TEST(ToolMain, SetsUpTheSignalsAndReturnsTheBodysStatus) {
  ::signal(SIGPIPE, SIG_DFL);
  EXPECT_EQ(common::tool_main([] { return 3; }), 3);
  // The default action was put in place before the call, so an ignored SIGPIPE can only be the
  // work of tool_main, not something inherited from the shell. A null new action makes sigaction
  // only read.
  struct sigaction action {};
  ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &action), 0);
  EXPECT_EQ(action.sa_handler, SIG_IGN);
}

TEST(ToolMain, AFailedAllocationIsAnErrorWithStatusOne) {
  int (*const bodies[])() = {
      []() -> int { throw std::bad_alloc(); },
      // More than a string can hold.
      []() -> int {
        // Throws std::length_error, which is not a std::bad_alloc, yet must end in the same line
        // and status.
        std::string().reserve(std::string::npos);
        return 0;
      },
  };
  for (auto* body : bodies) {
    testing::internal::CaptureStderr();
    const int status = common::tool_main(body);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), testing_support::kOutOfMemoryLine);
    EXPECT_EQ(status, 1);
  }
}

// Fixed, as it is printed where nothing can be allocated: it must stay the rendering.
TEST(ToolMain, TheOutOfMemoryLineIsTheRenderingOfEnomem) {
  EXPECT_EQ(common::out_of_memory_line(), "Error: " + common::FsError::os(ENOMEM).debug() + "\n");
}

// With descriptors 0 and 2 closed, the body finds them open and its own files numbered
// above them.
TEST(ToolMain, OpensTheClosedStandardDescriptorsBeforeTheBody) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(STDIN_FILENO);
    ::close(STDERR_FILENO);
    ::_exit(common::tool_main([] {
      // open takes the lowest free number, so a descriptor 0 left closed would be handed out here
      // and fail the comparison below.
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      const bool open =
          ::fcntl(STDIN_FILENO, F_GETFD) != -1 && ::fcntl(STDERR_FILENO, F_GETFD) != -1;
      // 10 cannot be mistaken for the 1 that tool_main returns when an allocation fails.
      return fd > STDERR_FILENO && open ? 0 : 10;
    }));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
