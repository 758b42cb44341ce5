#include <string_view>

#include "cli/resolver.hpp"
#include "common/entry.hpp"
#include "common/fs.hpp"
#include "report/formats.hpp"

namespace notesweep {

namespace {

// The progress lines around a scan, whatever it scans.
template <class Scan>
FsResult<void> scan_with(Scan scan, RecordList& todos, void (*progress)(std::string_view)) {
  progress("扫描TODO项...\n");
  auto found = scan();
  if (!found) return std::unexpected(found.error());
  // Reached only on success: a failed scan leaves the earlier records in place and prints no
  // count.
  todos = std::move(*found);
  progress("找到 " + std::to_string(todos.order.size()) + " 个TODO项\n");
  return {};
}

}  // namespace

FsResult<void> TodoResolver::scan_todos(const ScanOptions& options,
                                        void (*progress)(std::string_view), TaskPool* pool) {
  return scan_with([&] { return scan_operands(options, pool); }, todos_, progress);
}

std::string TodoResolver::generate_report() const {
  return render_markdown(build_model(todos(), nullptr));
}

void TodoResolver::set_todos(Records todos) {
  auto part = std::make_unique<Output>();
  part->records = std::move(todos);
  // The earlier records go first; the new ones then enter as one part without an error, and done()
  // closes the list.
  todos_ = RecordList();
  std::optional<common::FsError> none;
  todos_.take(std::move(part), none);
  todos_.done();
}

}  // namespace notesweep
