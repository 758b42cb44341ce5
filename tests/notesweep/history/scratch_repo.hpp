#pragma once

// Repositories made by `git` for a test, with fixed authors and dates, and git's own answers
// to compare with.

#include <string>
#include <utility>

#include "shell.hpp"
#include "workspace.hpp"

namespace history_test {

using testing_support::have_git;
using testing_support::shell;

class ScratchRepo {
 public:
  // A repository at `dir` ("" for the scratch directory itself), branch main.
  explicit ScratchRepo(std::string sub = "repo") : dir_(temp_ / sub) {
    testing_support::make_dirs(dir_);
    testing_support::make_dirs(temp_ / "home");
    git("init -q -b main .");
  }
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& relative) const { return dir_ + "/" + relative; }
  const testing_support::TempDir& temp() const { return temp_; }

  // The fixed environment: no configuration of the machine's, the given author and date.
  std::string env(const std::string& author = "Ada Lovelace <ada@example.org>",
                  const std::string& date = "2020-01-01T12:00:00+0100") const {
    const auto lt = author.find(" <");
    const std::string name = author.substr(0, lt);
    const std::string email = author.substr(lt + 2, author.size() - lt - 3);
    return "env -i PATH=\"$PATH\" HOME=" + testing_support::shell_quoted(temp_ / "home") +
           " GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=" + testing_support::shell_quoted(name) +
           " GIT_AUTHOR_EMAIL=" + testing_support::shell_quoted(email) +
           " GIT_COMMITTER_NAME=" + testing_support::shell_quoted(name) +
           " GIT_COMMITTER_EMAIL=" + testing_support::shell_quoted(email) +
           " GIT_AUTHOR_DATE=" + testing_support::shell_quoted(date) +
           " GIT_COMMITTER_DATE=" + testing_support::shell_quoted(date) + " TZ=UTC";
  }
  // Runs `git ARGS` in the repository; its standard output.
  std::string git(const std::string& args,
                  const std::string& author = "Ada Lovelace <ada@example.org>",
                  const std::string& date = "2020-01-01T12:00:00+0100") const {
    auto [out, ok] = shell(env(author, date) + " git -C " + testing_support::shell_quoted(dir_) +
                           " " + args + " 2>&1");
    last_ok_ = ok;
    return out;
  }
  bool ok() const { return last_ok_; }

  void write(const std::string& relative, const std::string& content) const {
    testing_support::write_file(path(relative), content);
  }
  // Adds every change and commits it; the new commit's id.
  std::string commit(const std::string& message, const std::string& date,
                     const std::string& author = "Ada Lovelace <ada@example.org>") const {
    git("add -A", author, date);
    git("commit -q --allow-empty -m " + testing_support::shell_quoted(message), author, date);
    return head();
  }
  std::string head() const {
    std::string id = git("rev-parse HEAD");
    while (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
  }

 private:
  testing_support::TempDir temp_;
  std::string dir_;
  mutable bool last_ok_ = true;
};

}  // namespace history_test
