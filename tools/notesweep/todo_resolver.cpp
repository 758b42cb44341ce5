#include <string_view>

#include "common/entry.hpp"
#include "common/fs.hpp"
#include "notesweep.hpp"
#include "report_formats.hpp"

namespace notesweep {

FsResult<void> TodoResolver::scan_todos(const std::string& root,
                                        void (*progress)(std::string_view)) {
  progress("扫描TODO项...\n");
  auto found = TodoScanner().scan_directory(root);
  if (!found) return std::unexpected(found.error());
  // Reached only on success, so a failed scan leaves the earlier records in place.
  todos_ = std::move(*found);
  progress("找到 " + std::to_string(todos_.size()) + " 个TODO项\n");
  return {};
}

std::string TodoResolver::generate_report() const { return render_markdown(build_model(todos_)); }

FsResult<void> TodoResolver::save_report(const std::string& path) const {
  return common::write_file(path, generate_report());
}

}  // namespace notesweep
