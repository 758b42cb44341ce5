#include <algorithm>
#include <string>
#include <vector>

#include "report/fingerprint.hpp"
#include "report/model.hpp"

namespace notesweep {

namespace {

// Items hashed by one part of a run on threads.
constexpr std::size_t kPartItems = 1024;

// The items in the order of their records, where those are one array as build_model has
// them; else in item order.
std::vector<std::size_t> record_order(const ReportModel& model) {
  const std::size_t n = model.items.size();
  std::vector<std::size_t> order(n, n);
  if (n == 0) return order;
  const TodoInfo* first = std::ranges::min(model.items, {}, &JudgedTodo::todo).todo;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = static_cast<std::size_t>(model.items[i].todo - first);
    if (at >= n || order[at] != n) {
      for (std::size_t k = 0; k < n; ++k) order[k] = k;
      return order;
    }
    order[at] = i;
  }
  return order;
}

}  // namespace

std::vector<Fingerprint> item_fingerprints(const ReportModel& model, const RenderContext& context,
                                           bool shown_paths, const RunParts* run_parts) {
  // In record order a file's markers follow each other: its URI is made and hashed once.
  const std::vector<std::size_t> order = record_order(model);
  std::vector<std::uint64_t> hashes(order.size());
  const auto hash_part_of = [&](std::size_t begin, std::size_t end) {
    const TodoInfo* previous = nullptr;
    std::string uri;
    std::uint64_t after_uri = 0;
    for (std::size_t k = begin; k < end; ++k) {
      const std::size_t i = order[k];
      const TodoInfo& todo = *model.items[i].todo;
      if (previous == nullptr || todo.file_path() != previous->file_path() ||
          todo.raw_path() != previous->raw_path()) {
        uri.clear();
        if (shown_paths && !todo.raw_path().empty()) {
          const FileEntry file{todo.file_path()};
          TodoInfo shown = todo;
          shown.file = &file;
          append_uri(uri, report_path(shown, context));
        } else {
          append_uri(uri, report_path(todo, context));
        }
        after_uri = hash_part(kHashBasis, uri);
      }
      previous = &todo;
      hashes[i] = hash_part(hash_part(after_uri, todo.todo_type), todo.content);
    }
  };
  for_ranges(order.size(), kPartItems, run_parts, hash_part_of);
  // Numbered in report order, as the SARIF log lists them.
  std::vector<Fingerprint> out;
  out.reserve(hashes.size());
  OccurrenceCounter occurrences(hashes.size());
  for (std::uint64_t hash : hashes) out.push_back(occurrences.next(hash));
  return out;
}

}  // namespace notesweep
