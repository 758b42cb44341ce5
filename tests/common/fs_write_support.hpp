#pragma once

// What the tests of the safe write share.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/fs.hpp"
#include "common/system_calls.hpp"
#include "fake_system_calls.hpp"
#include "file_metadata.hpp"
#include "golden.hpp"
#include "scratch_mounts.hpp"
#include "workspace.hpp"

namespace fs_write_testing {

using common::FsError;
using testing_support::acl_text;
using testing_support::attribute;
using testing_support::Call;
using testing_support::FaultySystemCalls;
using testing_support::Match;
using testing_support::TempDir;
namespace fs = std::filesystem;

// The names in a directory, sorted, each followed by a blank.
inline std::string names_in(const std::string& dir) {
  std::vector<std::string> sorted;
  for (const auto& e : fs::directory_iterator(dir)) sorted.push_back(e.path().filename());
  std::sort(sorted.begin(), sorted.end());
  std::string names;
  for (const std::string& name : sorted) names += name + " ";
  return names;
}

// Runs `body` in a child process and returns its exit status.
template <class Body>
int in_child(Body body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

inline ino_t inode_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}

// Sets TMPDIR for its lifetime.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::string& path) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", path.c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (old_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", old_.c_str(), 1);
    }
  }

 private:
  std::string old_;
};

inline struct stat lstat_of(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

inline bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

inline constexpr auto unchanged = [](std::string& text, std::size_t front) {
  return std::string_view(text).substr(front);
};

// Upper-cases the text it is given, after its front.
struct UpperCase {
  std::string out;
  std::string_view operator()(std::string& text, std::size_t front) {
    out = text.substr(front);
    for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return out;
  }
};

// The file upper-cased by update_file with `fake`'s calls in force.
inline common::FsResult<void> upper_case(const std::string& path, FaultySystemCalls& fake) {
  std::string text;
  UpperCase upper;
  common::ScopedSystemCalls scope(fake);
  return common::update_file(path, text, {}, std::ref(upper));
}

// The calls of a write, by what they touch.
inline const Match kNewFile{.call = Call::Openat, .open_flags = O_TMPFILE, .onwards = true};
inline const Match kNamedTemp{
    .call = Call::Openat, .name = "*.tmp", .open_flags = O_CREAT | O_EXCL};
// The call that gives a backup its name.
inline Match kBackupName(Call call) { return {.call = call, .name = "*.backup"}; }
inline Match on_new_file(Call call) { return {.call = call, .open_flags = O_TMPFILE}; }
// The directory's own descriptor, not an unnamed file made in it.
inline const Match kDirectorySync{
    .call = Call::Fsync, .open_flags = O_DIRECTORY, .other_flags = O_TMPFILE & ~O_DIRECTORY};
inline Match on_temp(Call call) { return {.call = call, .name = "*.tmp"}; }
inline Match on(Call call, const char* name, int nth = 1) {
  return {.call = call, .name = name, .nth = nth};
}
inline Match from(Match match) {
  match.onwards = true;
  return match;
}

}  // namespace fs_write_testing
