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

namespace {

std::string calls;
common::FsResult<void> first() {
  calls += "1";
  return {};
}
common::FsResult<void> failing() {
  calls += "2";
  return std::unexpected(common::FsError::os(2));
}
common::FsResult<void> never() {
  calls += "3";
  return {};
}

TEST(RunRepairs, StopsAtTheFirstFailureAndReturnsItsError) {
  calls.clear();
  constexpr common::Repair kAll[] = {first, failing, never};
  testing::internal::CaptureStdout();
  auto result = common::run_repairs("banner\n", kAll, "done\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "banner\n");
  EXPECT_EQ(result.error(), common::FsError::os(2));
  EXPECT_EQ(calls, "12");

  calls.clear();
  constexpr common::Repair kGood[] = {first, never};
  testing::internal::CaptureStdout();
  EXPECT_TRUE(common::run_repairs("banner\n", kGood, "done\n"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "banner\ndone\n");
  EXPECT_EQ(calls, "13");
}

}  // namespace
