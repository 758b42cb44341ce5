#pragma once

// Who last changed given lines of work-tree files: one walk of the history, newest commit
// first, follows every line of every file back at once, as git's blame attributes them
// (no detection of moved or copied lines).

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "history/git_error.hpp"
#include "history/object_id.hpp"
#include "history/repository.hpp"

namespace notesweep::history {

class CommitLog;

struct BlameRequest {
  std::string path;                  // from the work tree's top
  std::vector<std::uint32_t> lines;  // 1-based lines of the work tree's file, ascending
};

struct BlameCommit {
  ObjectId id;  // all zeros for lines no commit holds
  Signature author;
  std::string summary;
  // The boundary of a shallow clone: the line may be older than the history holds.
  bool boundary = false;
};

struct BlameResult {
  std::vector<BlameCommit> commits;
  // For each request, for each of its lines: the index of its commit in `commits`.
  std::vector<std::vector<std::uint32_t>> lines;
  // Where a line was attributed to a shallow clone's boundary: the history's depth from
  // HEAD along first parents; 0 otherwise.
  unsigned shallow_depth = 0;
};

// Commits read already, by id.
using KnownCommits = std::unordered_map<ObjectId, Repository::CommitLinks, ObjectIdHash>;

struct BlameOptions {
  std::vector<ObjectId> ignore;  // commits whose changes are passed over
  unsigned threads = 1;
  // The shares of `threads` walked in child processes rather than threads: the library's
  // locks serialise threads, not processes.
  bool processes = false;
  // The project's own minimal diff in place of git's, for measuring the two.
  bool minimal_diff = false;
  // Commits read ahead, which the walks need not read again; and what to do while the
  // walks' processes run, step by step, until it returns false.
  const CommitLog* read_ahead = nullptr;
  std::function<bool()> while_walking;
  // The time and offset given to lines not committed (git gives the time of the run).
  std::int64_t now = 0;
  int now_offset_minutes = 0;
};

// Reads each file from the work tree; a file that HEAD does not hold is all not committed.
GitResult<BlameResult> blame_lines(const Repository& repo,
                                   const std::vector<BlameRequest>& requests,
                                   const BlameOptions& options);

// The commits to pass over as git's configuration names them (blame.ignoreRevsFile, an
// empty value emptying the list), or those of .git-blame-ignore-revs at the work tree's top
// where no configuration names a file.
GitResult<std::vector<ObjectId>> ignored_revisions(const Repository& repo);

}  // namespace notesweep::history
