/*
 * Collects warning lines under a mutex and hands them out in a repeatable order, and words the two
 * warnings about pattern files that are passed over.
 */
#include "ignore/warnings.hpp"

#include <algorithm>
#include <utility>

#include "scan/file_markers.hpp"

namespace notesweep {

void Warnings::add(std::string line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
}

std::vector<std::string> Warnings::take() {
  std::lock_guard lock(mutex_);
  // std::unique drops neighbours that are equal, so the sort has to come first.
  std::ranges::sort(lines_);
  lines_.erase(std::unique(lines_.begin(), lines_.end()), lines_.end());
  // The list is left empty, so a later call returns what was added since.
  return std::exchange(lines_, {});
}

std::string too_large_warning(std::string_view shown) {
  std::string line("notesweep: warning: ");
  append_path_text(line, shown);
  return line + " is over 100 MiB; its patterns are not applied\n";
}

std::string symlink_warning(std::string_view shown) {
  std::string line("notesweep: warning: ");
  append_path_text(line, shown);
  return line + " is a symbolic link; its patterns are not applied\n";
}

}  // namespace notesweep
