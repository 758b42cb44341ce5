// The reference the benchmarks check the tools against: which files a walk reads and what
// markers a text holds, by plain string searches independent of the tools' own code.

#include "corpus_reference.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "corpus.hpp"
#include "corpus_polyglot.hpp"
#include "scan/type_selection.hpp"

namespace bench {

namespace {

constexpr std::string_view kMarkerTable[] = {"// TODO", "// FIXME", "// XXX",  "// HACK",
                                             "// BUG",  "/* TODO",  "/* FIXME"};

bool has_component(std::string_view rel, std::string_view name) {
  std::size_t start = 0;
  while (true) {
    std::size_t slash = rel.find('/', start);
    if (slash == std::string_view::npos) return false;  // the last component is the file
    if (rel.substr(start, slash - start) == name) return true;
    start = slash + 1;
  }
}

std::string_view file_name(std::string_view rel) {
  std::size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

}  // namespace

// The walk's rules for DIR/rel seen from DIR/tools, whose root ".." is DIR.
bool read_by_walk(std::string_view rel) {
  if (std::ranges::any_of(notesweep::kSkippedDirectories,
                          [&](std::string_view d) { return has_component(rel, d); })) {
    return false;
  }
  if (!notesweep::is_scanned_extension(file_name(rel))) return false;
  return !notesweep::is_excluded("../" + std::string(rel));
}

std::optional<std::uint8_t> read_by_typed_walk(std::string_view rel) {
  // A typed run skips version-control data only; a name several types claim is told by
  // the file's first lines, which count_type_markers reads.
  if (has_component(rel, notesweep::kTypedSkippedDirectory)) return std::nullopt;
  return type_claiming(file_name(rel));
}

// The globs *.rs, *.md, !target, !.git of the comparison search.
bool matched_by_globs(std::string_view rel) {
  if (has_component(rel, "target") || has_component(rel, ".git")) return false;
  std::string_view name = file_name(rel);
  return name.ends_with(".rs") || name.ends_with(".md");
}

void count_markers(std::string_view text, std::uint64_t& records, std::uint64_t& lines) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r' && lf != std::string_view::npos) line.remove_suffix(1);
    bool any = false;
    for (std::string_view marker : kMarkerTable) {
      if (line.find(marker) != std::string_view::npos) {
        ++records;
        any = true;
      }
    }
    if (any) ++lines;
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
}

}  // namespace bench
