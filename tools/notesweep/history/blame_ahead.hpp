#pragma once

// blame_lines in a process of its own, forked as soon as the repository is open: while the
// scan runs it reads the history's commits ahead, newest first, and once the files are
// known it walks them in processes of its own, which start with the commits it has read.
// Forked from a small process, those cost less to start than from the scan's.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <vector>

#include "history/blame.hpp"

namespace notesweep::history {

class BlameAhead {
 public:
  // The process for `repo`; nothing where it cannot be started. No other thread may be in
  // the library while it starts.
  static std::unique_ptr<BlameAhead> start(const Repository& repo);
  ~BlameAhead();
  BlameAhead(const BlameAhead&) = delete;
  BlameAhead& operator=(const BlameAhead&) = delete;

  // blame_lines as that process answers it; nothing where the process is gone, for the
  // caller to walk itself. Once only.
  std::optional<GitResult<BlameResult>> blame(const std::vector<BlameRequest>& requests,
                                              const BlameOptions& options);

 private:
  BlameAhead(pid_t pid, int socket) : pid_(pid), socket_(socket) {}
  void finish();

  pid_t pid_;
  int socket_;
};

}  // namespace notesweep::history
