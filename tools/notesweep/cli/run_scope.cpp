#include "cli/run_scope.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "history/repository.hpp"
#include "ignore/git_rules.hpp"
#include "report/report_text.hpp"
#include "scan/file_types.hpp"

namespace notesweep {

namespace {

std::string absolute(std::string_view path, std::string_view cwd) {
  std::string out = lexically_absolute(path, cwd);
  return out.empty() ? "/" : out;
}

// A PATH from the top: "." for the top or a directory above it; the absolute path of one
// outside the work tree.
std::string scope_path(std::string_view operand, const std::string& top, const std::string& cwd) {
  const std::string path = absolute(operand, cwd);
  const std::string_view tree = std::string_view(top).substr(0, top.size() - 1);
  if (path.size() > tree.size() && path.starts_with(top)) return path.substr(top.size());
  if (tree.starts_with(path) &&
      (path == "/" || tree.size() == path.size() || tree[path.size()] == '/')) {
    return std::string(kWholeTree);
  }
  return path;
}

}  // namespace

std::optional<std::string> run_work_tree(const ScanOptions& scan) {
  if (scan.operands.empty()) return work_tree_top(".");
  const std::string& first = scan.operands.front();
  if (auto top = work_tree_top(first)) return top;
  // A file: the work tree of its folder.
  const std::size_t slash = first.rfind('/');
  if (slash != std::string::npos) {
    if (auto top = work_tree_top(first.substr(0, slash + 1))) return top;
  }
  // A PATH outside any: the paths stay those of the working directory's.
  return work_tree_top(".");
}

ReportScope run_scope(const ScanOptions& scan, const std::string& top, const std::string& cwd,
                      bool identity) {
  ReportScope scope;
  scope.work_tree = !top.empty();
  const std::vector<std::string> plain = {kScanRoot};
  for (const std::string& operand : scan.operands.empty() ? plain : scan.operands) {
    std::string path = scope.work_tree ? scope_path(operand, top, cwd) : absolute(operand, cwd);
    if (std::ranges::find(scope.paths, path) == scope.paths.end()) {
      scope.paths.push_back(std::move(path));
    }
  }
  for (std::uint8_t row : scan.file_types) scope.types.emplace_back(kFileTypes[row].name);
  scope.markers = scan.marker_words;
  if (identity && scope.work_tree) add_identity(scope, top);
  return scope;
}

// The root commit is the first of HEAD's first-parent line; empty where it cannot be had.
void add_identity(ReportScope& scope, const std::string& top) {
  auto repo = history::Repository::open_containing(top);
  if (!repo) return;
  if (auto origin = repo->config_values("remote.origin.url"); origin && !origin->empty()) {
    scope.repository = without_credentials(origin->back());
  }
  auto head = repo->resolve("HEAD");
  if (!head) return;
  scope.commit = head->hex();
  // A shallow clone ends before the root: the work tree has no identity to tell.
  if (auto root = repo->first_parent_root(*head); root && *root) {
    scope.root_commit = (*root)->hex();
  }
}

std::string parent_directory(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

std::string without_credentials(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const std::size_t host = scheme + 3;
  const std::size_t end = std::min(url.find('/', host), url.size());
  const std::size_t at = url.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < host) return std::string(url);
  return std::string(url.substr(0, host)).append(url.substr(at + 1));
}

}  // namespace notesweep
