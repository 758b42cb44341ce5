#pragma once

// Deterministic inputs for the benchmarks: the same arguments give the same bytes on every
// run and machine (integer arithmetic only, no library distributions).

#include <cstdint>
#include <string>
#include <string_view>

namespace bench {

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n); n > 0.
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  // Uniform in [lo, hi].
  std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + below(hi - lo + 1); }
  // True with probability num/den.
  bool chance(std::uint64_t num, std::uint64_t den) { return below(den) < num; }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  std::uint64_t state_;
};

std::uint64_t mix(std::uint64_t seed, std::string_view salt);

// Rust-like source of at least `bytes` bytes, one marker per about 300 lines times
// `density_percent` / 100, with an occasional near miss that holds no marker.
std::string rust_source(Rng& rng, std::size_t bytes, unsigned density_percent);
// Markdown prose with code blocks, markers at the same rate.
std::string markdown(Rng& rng, std::size_t bytes, unsigned density_percent);

// The big file of the repair benchmark: Rust-like lines, about one in 50 holding a trigger
// of the symbol-table repair; LF line endings only.
struct BigFileFacts {
  std::uint64_t lines = 0;
  std::uint64_t trigger_lines = 0;  // hold "SymbolTableConfig::"
  std::uint64_t gated_lines = 0;    // of those, the ones that get an attribute line
  std::uint64_t header_lines = 0;   // trimmed equal to the impl header
};
std::string big_file_text(std::uint64_t seed, std::size_t bytes, BigFileFacts* facts);

struct TreeFacts {
  std::uint64_t files = 0;
  std::uint64_t directories = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t rs_md_files = 0;
  std::uint64_t rs_md_bytes = 0;
  // What a correct marker walk from DIR/tools reads and finds.
  std::uint64_t read_files = 0;
  std::uint64_t read_bytes = 0;
  std::uint64_t crlf_files = 0;
  std::uint64_t invalid_utf8_files = 0;
  std::uint64_t records = 0;
  // Lines holding a marker in every *.rs and *.md file outside target/ and .git/, as a
  // line-oriented literal search with those globs reports them.
  std::uint64_t search_lines = 0;
};
// Fills `dir` (new or empty) with a workspace-shaped tree of exactly `files` files;
// returns false with a message on standard error when it cannot. A polyglot tree holds the
// sources of every file type, and its facts are what a walk with every type reads and finds.
bool write_tree(const std::string& dir, std::uint64_t files, std::uint64_t seed, TreeFacts& facts,
                bool polyglot = false);

// Counts the marker records of a text as the scan defines them, line by line with plain
// string searches: a reference independent of the tool's own scanner.
void count_markers(std::string_view text, std::uint64_t& records, std::uint64_t& lines);

}  // namespace bench
