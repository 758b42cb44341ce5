#pragma once

// The plan of a generated tree: every file's relative path and the kind of its content.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace bench {

enum class Kind : std::uint8_t {
  Rust,
  SmallRust,
  BigTable,
  Markdown,
  Empty,
  Toml,
  Text,
  Shell,
  Binary,
  InvalidUtf8,
  Polyglot,  // a source of another file type
};

struct Planned {
  std::string rel;
  Kind kind;
  std::uint8_t type = 0;  // a Polyglot file's row of the file-type table
};

class Plan {
 public:
  void add(std::string rel, Kind kind, std::uint8_t type = 0) {
    std::string candidate = rel;
    std::size_t dot = rel.rfind('.');
    std::size_t slash = rel.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = rel.size();
    for (int n = 2; used_.contains(candidate); ++n) {
      candidate = rel.substr(0, dot) + "_" + std::to_string(n) + rel.substr(dot);
    }
    used_.insert(candidate);
    files_.push_back({std::move(candidate), kind, type});
  }
  std::vector<Planned>& files() { return files_; }
  std::size_t size() const { return files_.size(); }

 private:
  std::vector<Planned> files_;
  std::set<std::string> used_;
};

// Exactly `files` paths when `files` is large enough for the fixed part of the tree.
Plan plan_tree(std::uint64_t files, std::uint64_t seed);
// The same tree with three in four of its Rust sources made sources of other file types.
Plan plan_polyglot_tree(std::uint64_t files, std::uint64_t seed);

}  // namespace bench
