#pragma once

// The line scan, free of the file layer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scan/records.hpp"

namespace notesweep {

// One marker searched for: its whole text ("// TODO", "# FIXME") and the type it records.
struct MarkerText {
  std::string text;
  std::string type;
};

// The markers of one comment syntax, in the order each line is searched, which is also the
// order of one line's records.
struct MarkerTable {
  std::vector<MarkerText> markers;
  std::uint8_t file_type = kNoFileType;  // what each record of the table carries
};

// The seven markers of a plain run, then "// WORD" and "/* WORD" for each of `extra_words`
// that is not one of the five types.
MarkerTable default_marker_table(std::span<const std::string> extra_words = {});

// A marker table made ready for the sieve, once for the many files it serves. Each marker
// passes the test of one group at its first byte: that byte, and the byte at `offset` (the
// blank after its comment text), followed by as many capitals as every marker has there. It
// refers to the table, which must outlive it.
class MarkerSieve {
 public:
  struct Group {
    char first;
    char at_offset;
    std::uint8_t offset;

    friend bool operator==(const Group&, const Group&) = default;
  };
  // More groups than this, or an empty marker, and the table is searched line by line.
  static constexpr std::size_t kMaxGroups = 4;

  explicit MarkerSieve(const MarkerTable& table);

  const MarkerTable& table() const { return *table_; }
  // Empty where the table is searched line by line.
  std::span<const Group> groups() const { return {groups_.data(), group_count_}; }
  // The capitals, 0 to 2, that follow the offset in every marker.
  std::uint8_t capitals() const { return capitals_; }

 private:
  const MarkerTable* table_;
  std::array<Group, kMaxGroups> groups_{};
  std::size_t group_count_ = 0;
  std::uint8_t capitals_ = 2;
};

// The markers of a text, as scan_file finds them, as records of the file `out` began last.
void scan_text(std::string_view text, Records& out);
// The same with the markers of `table`, or of the table `sieve` was made for.
void scan_text(std::string_view text, const MarkerTable& table, Records& out);
void scan_text(std::string_view text, const MarkerSieve& sieve, Records& out);
// Each of them as records of a file named `path_text`, begun in `out` first.
void scan_text(std::string_view text, std::string_view path_text, Records& out);
void scan_text(std::string_view text, std::string_view path_text, const MarkerTable& table,
               Records& out);
void scan_text(std::string_view text, std::string_view path_text, const MarkerSieve& sieve,
               Records& out);

// The reference that opens `after`, the line's text right after a marker word: a label of
// at least one byte in parentheses, without blanks or parentheses of its own ("(#123)",
// "(alice)"); empty where `after` opens with none.
std::string_view marker_reference(std::string_view after);

}  // namespace notesweep
