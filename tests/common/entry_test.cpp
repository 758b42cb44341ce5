#include "common/entry.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ExitStatus, RendersTheErrorOnStandardError) {
  testing::internal::CaptureStderr();
  int status = common::exit_status(std::unexpected(common::FsError::os(2)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: Os { code: 2, kind: NotFound, message: \"No such file or directory\" }\n");
  EXPECT_EQ(status, 1);

  testing::internal::CaptureStderr();
  EXPECT_EQ(common::exit_status({}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(FatalStop, ExitsWith101AfterTheMessage) {
  EXPECT_EXIT(
      common::fatal_stop("Failed to write", common::FsError::os(21)), testing::ExitedWithCode(101),
      "Failed to write: Os \\{ code: 21, kind: IsADirectory, message: \"Is a directory\" \\}");
}

}  // namespace
