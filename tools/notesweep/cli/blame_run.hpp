#pragma once

// --blame: the repository opened before the scan, each marker's last change found after it,
// and the choice by age and author.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/cli.hpp"
#include "common/sink.hpp"
#include "history/blame_ahead.hpp"
#include "history/repository.hpp"
#include "report/model.hpp"
#include "scan/record.hpp"

namespace notesweep {

struct RunOptions;

class BlameRun {
 public:
  // Nothing where the options ask for no blame. Otherwise the repository of the working
  // directory, or the stop that says why it cannot be read.
  static std::unique_ptr<BlameRun> start(const RunOptions& options);

  std::optional<common::cli::Stop> stop() const { return stop_; }

  // Gives each item its blame, the records' paths from the work tree's top in `tree_paths`
  // (empty for one outside it: not committed), then keeps the items --older-than and
  // --author choose. False where the history cannot be read: stop() says why.
  // `todos` in walk order, `segments` where they lie (an item's record's place among them);
  // `cwd` the working directory the records' paths are from.
  bool blame(ReportModel& model, std::span<const TodoInfo* const> todos,
             std::span<const RecordSegment> segments, std::span<const std::string_view> tree_paths,
             const std::string& cwd, common::Sink err);

  // For SARIF's versionControlProvenance: the commit HEAD names (empty before the first)
  // and the repository's URL.
  const std::string& revision() const { return revision_; }
  const std::string& repository_uri() const { return repository_uri_; }

 private:
  explicit BlameRun(const RunOptions& options) : options_(options) {}
  // Says why on standard error, exit 1.
  bool fail(std::string what);
  // The blame of every distinct file and line of the records, by record.
  // The lines of one repository's files (path from its top -> lines): each line's index in
  // blames_, in the same order. False where its history cannot be read.
  bool blame_repository(const history::Repository& repo,
                        const std::map<std::string, std::vector<std::uint32_t>>& files,
                        std::vector<std::vector<std::uint32_t>>& answers, common::Sink err);
  bool find_blames(std::span<const TodoInfo* const> todos,
                   std::span<const std::string_view> tree_paths, const std::string& cwd,
                   std::vector<std::uint32_t>& of_record, common::Sink err);

  const RunOptions& options_;
  std::optional<history::Repository> repo_;
  // The run's repository's walk, started beside the scan.
  std::unique_ptr<history::BlameAhead> ahead_;
  std::string revision_;
  std::string repository_uri_;
  std::vector<MarkerBlame> blames_;
  std::int64_t now_ = 0;
  bool warned_shallow_ = false;
  std::optional<common::cli::Stop> stop_;
};

// "2020-01-01T12:00:00+01:00": the time in seconds since the epoch at its offset east of UTC.
std::string iso_date(std::int64_t time, int offset_minutes);

// A DURATION of --older-than ("90d", "26w", "2y") in seconds; nothing for any other text.
std::optional<std::int64_t> parse_duration(std::string_view text);

}  // namespace notesweep
