#pragma once

// The warnings of --gitignore, from every thread of a run.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace notesweep {

// Lines for standard error from every thread of a run, given out in one order whatever
// the threads did.
class Warnings {
 public:
  void add(std::string line);
  // Sorted, each once.
  std::vector<std::string> take();

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The warning for a pattern file passed over: too large, or an in-tree link.
std::string too_large_warning(std::string_view shown);
std::string symlink_warning(std::string_view shown);

}  // namespace notesweep
