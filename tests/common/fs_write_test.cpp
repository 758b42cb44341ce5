#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "common/system_calls.hpp"
#include "fake_system_calls.hpp"
#include "workspace.hpp"

namespace {

using testing_support::Call;
using testing_support::FaultySystemCalls;
using testing_support::TempDir;

TEST(FaultySystemCalls, FailsTheChosenOccurrencesAndForwardsTheRest) {
  TempDir dir;
  testing_support::write_file(dir / "f", "x");
  const std::string path = dir / "f";
  FaultySystemCalls fake;
  fake.fail(Call::Openat, 2, EMFILE).fail_from(Call::Fsync, 3, EIO);
  common::ScopedSystemCalls scope(fake);
  common::SystemCalls& calls = common::system_calls();
  int opened[3];
  int errors[3];
  for (int i = 0; i < 3; ++i) {
    opened[i] = calls.openat(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    errors[i] = errno;
  }
  EXPECT_GE(opened[0], 0);
  EXPECT_EQ(opened[1], -1);
  EXPECT_EQ(errors[1], EMFILE);
  EXPECT_GE(opened[2], 0);
  for (int i = 1; i <= 4; ++i) {
    errno = 0;
    EXPECT_EQ(calls.fsync(opened[0]), i >= 3 ? -1 : 0) << i;
    EXPECT_EQ(errno, i >= 3 ? EIO : 0) << i;
  }
  EXPECT_EQ(fake.count(Call::Openat), 3);
  EXPECT_EQ(fake.count(Call::Fsync), 4);
  EXPECT_TRUE(fake.all_faults_hit());
  calls.close(opened[0]);
  calls.close(opened[2]);
}

}  // namespace
