#pragma once

// An earlier report of this tool, JSON or SARIF, read as the markers a later run compares
// its own with.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/fingerprint.hpp"
#include "report/scope.hpp"
#include "scan/judgement.hpp"

namespace notesweep {

enum class BaselineForm : std::uint8_t { Json, Sarif };

// A marker of the earlier report, in its order; its texts are views into the Baseline.
struct BaselineMarker {
  std::string_view type;
  // SARIF: the result's URI, relative to its SRCROOT and percent-encoded; JSON: the
  // record's file, as the walk built it.
  std::string_view location;
  std::uint64_t line = 0;
  // JSON: the record's path from the work tree's top, where the report records one.
  std::string_view path;
  // SARIF: the result's message; JSON: the record's content.
  std::string_view text;
  std::string_view reference;
  Priority priority = Priority::Low;
  // SARIF's own; a JSON record has none, and gets it in the context of the run reading it.
  std::optional<Fingerprint> fingerprint;
};

// Where a baseline keeps the texts of its markers: blocks that never move, so that views
// into them stay valid.
class BaselineTexts {
 public:
  std::string_view keep(std::string_view text);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
};

// Paths from the top, looked up by their hash: a run's every item is looked up in it.
class FileSet {
 public:
  void add(std::string_view path);
  bool contains(std::string_view path) const;
  bool empty() const { return paths_.empty(); }
  std::size_t size() const { return paths_.size(); }

 private:
  void grow();
  std::shared_ptr<BaselineTexts> texts_;  // shared by a copy
  std::vector<std::string_view> paths_;
  std::vector<std::uint32_t> slots_;  // into paths_, plus one; 0 for an empty slot
};

struct Baseline {
  BaselineForm form = BaselineForm::Json;
  std::vector<BaselineMarker> markers;
  // What the report covers; none for a report of a version that recorded none.
  std::optional<ReportScope> scope;
  // A baseline of a commit's tree: its files (from the top) that the work tree holds as they
  // are, whose markers are the run's own, and its files git found renamed (old, new).
  FileSet same_files;
  std::vector<std::pair<std::string, std::string>> renamed;
  // What the markers' texts are views into; shared, so that a copy keeps them too.
  std::shared_ptr<const BaselineTexts> texts;
  // The markers' fingerprints and indices in that order, where sort_fingerprints made them.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> by_fingerprint;
  // What made it, of no use once it is made: freed apart from the run.
  std::shared_ptr<void> scratch;
};

// Where a report's bytes come from, a part at a time.
class BaselineSource {
 public:
  virtual ~BaselineSource() = default;
  // Puts up to `room` bytes into `buffer` and says how many, 0 at the end; nothing, with why
  // in `reason`, where the read failed.
  virtual std::optional<std::size_t> read(char* buffer, std::size_t room, std::string& reason) = 0;
};

// The bytes read at a time: a report of any size is read through one buffer this large,
// which stays in the cache, instead of being held whole.
inline constexpr std::size_t kBaselineWindow = 128 * 1024;

// The report that `source` gives, told apart by its content; nullopt, with why in `reason`,
// where it cannot be read, is not JSON or is not a report of this tool (a SARIF log without a
// run is none). A byte-order mark that opens it is passed over. A SARIF log's results
// that were absent from the run that wrote it (a baseline's resolved markers) are not its
// markers. `window` is the size of the buffer the bytes are read into (it grows where one
// string is longer).
std::optional<Baseline> parse_baseline(BaselineSource& source, std::string& reason,
                                       std::size_t window = kBaselineWindow);
// The same for a report held in memory.
std::optional<Baseline> parse_baseline(std::string_view text, std::string& reason,
                                       std::size_t window = kBaselineWindow);

}  // namespace notesweep
