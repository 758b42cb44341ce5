#include "cli/blame_run.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <ctime>
#include <map>
#include <utility>

#include "cli/run.hpp"
#include "cli/run_scope.hpp"
#include "history/blame.hpp"

namespace notesweep {

namespace {

constexpr std::string_view kPrefix = "notesweep: --blame: ";

struct DurationUnit {
  char unit;
  std::int64_t seconds;
};
constexpr std::int64_t kDay = 86400;
constexpr DurationUnit kDurationUnits[] = {{'d', kDay}, {'w', 7 * kDay}, {'y', 365 * kDay}};

// The local time's offset east of UTC at `now`, in minutes.
int local_offset(std::time_t now) {
  std::tm local{};
  ::localtime_r(&now, &local);
  return static_cast<int>(local.tm_gmtoff / 60);
}

}  // namespace

std::string iso_date(std::int64_t time, int offset_minutes) {
  const auto shifted = static_cast<std::time_t>(time + std::int64_t{offset_minutes} * 60);
  std::tm utc{};
  ::gmtime_r(&shifted, &utc);
  char text[64];
  const int minutes = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                offset_minutes < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text;
}

std::optional<std::int64_t> parse_duration(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  auto unit = std::ranges::find(kDurationUnits, text.back(), &DurationUnit::unit);
  if (unit == std::ranges::end(kDurationUnits)) return std::nullopt;
  std::int64_t count = 0;
  const char* end = text.data() + text.size() - 1;
  auto [ptr, ec] = std::from_chars(text.data(), end, count);
  if (ec != std::errc() || ptr != end || count < 0 || count > INT64_MAX / unit->seconds) {
    return std::nullopt;
  }
  return count * unit->seconds;
}

bool BlameRun::fail(std::string what) {
  stop_ = common::cli::Stop{std::string(kPrefix) + what + "\n", true, 1};
  return false;
}

std::unique_ptr<BlameRun> BlameRun::start(const RunOptions& options) {
  if (!options.blame) return nullptr;
  std::unique_ptr<BlameRun> run(new BlameRun(options));
  // The work tree the records' paths are from.
  const std::optional<std::string> top = run_work_tree(options.scan);
  auto repo = history::Repository::open_containing(top.value_or("."));
  if (!repo) {
    const history::GitError& error = repo.error();
    run->fail(error.kind == history::GitError::Kind::NotRepository
                  ? "not in a git work tree (" + error.message + ")"
                  : "the repository cannot be read: " + error.display());
    return run;
  }
  run->repo_ = std::move(*repo);
  if (auto head = run->repo_->resolve("HEAD")) run->revision_ = head->hex();
  if (auto urls = run->repo_->config_values("remote.origin.url"); urls && !urls->empty()) {
    run->repository_uri_ = without_credentials(urls->back());
  } else {
    run->repository_uri_ = "file://" + run->repo_->work_tree();
  }
  return run;
}

bool BlameRun::find_blames(std::span<const TodoInfo* const> todos,
                           std::span<const std::string_view> tree_paths,
                           std::vector<std::uint32_t>& of_record, common::Sink err) {
  // Each file once, its lines in order.
  std::map<std::string_view, std::vector<std::uint32_t>> files;
  for (std::size_t i = 0; i < todos.size(); ++i) {
    if (i < tree_paths.size() && !tree_paths[i].empty()) {
      files[tree_paths[i]].push_back(static_cast<std::uint32_t>(todos[i]->line_number));
    }
  }
  std::vector<history::BlameRequest> requests;
  for (auto& [path, lines] : files) {
    std::ranges::sort(lines);
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    requests.push_back({std::string(path), lines});
  }
  history::BlameOptions blame_options;
  if (options_.ignore_revs) {
    auto ignored = history::ignored_revisions(*repo_);
    if (!ignored) return fail(ignored.error().display());
    blame_options.ignore = std::move(*ignored);
  }
  const std::time_t now = std::time(nullptr);
  blame_options.now = now;
  blame_options.now_offset_minutes = local_offset(now);
  auto result = history::blame_lines(*repo_, requests, blame_options);
  if (!result) return fail(result.error().display());
  if (result->shallow_depth > 0) {
    err("notesweep: warning: --blame: a shallow clone of depth " +
        std::to_string(result->shallow_depth) +
        ": lines older than it are given to its oldest commits (git fetch --unshallow)\n");
  }
  for (const history::BlameCommit& commit : result->commits) {
    blames_.push_back({commit.id.hex(), commit.author.name, commit.author.email,
                       iso_date(commit.author.time, commit.author.offset_minutes), commit.summary,
                       commit.boundary, commit.author.time});
  }
  // A file outside the work tree is nobody's yet, as an untracked one.
  const auto outside = static_cast<std::uint32_t>(blames_.size());
  blames_.push_back({std::string(40, '0'), "Not Committed Yet", "not.committed.yet",
                     iso_date(now, blame_options.now_offset_minutes), "", false, now});
  of_record.assign(todos.size(), outside);
  std::map<std::string_view, std::size_t> request_of;
  for (std::size_t r = 0; r < requests.size(); ++r) request_of[requests[r].path] = r;
  for (std::size_t i = 0; i < todos.size(); ++i) {
    if (i >= tree_paths.size() || tree_paths[i].empty()) continue;
    const std::size_t r = request_of.at(tree_paths[i]);
    const auto& lines = requests[r].lines;
    const auto at =
        std::ranges::lower_bound(lines, static_cast<std::uint32_t>(todos[i]->line_number));
    of_record[i] = result->lines[r][static_cast<std::size_t>(at - lines.begin())];
  }
  return true;
}

bool BlameRun::blame(ReportModel& model, std::span<const TodoInfo* const> todos,
                     std::span<const RecordSegment> segments,
                     std::span<const std::string_view> tree_paths, common::Sink err) {
  std::vector<std::uint32_t> of_record;
  if (!find_blames(todos, tree_paths, of_record, err)) return false;
  for (JudgedTodo& item : model.items) {
    item.blame = &blames_[of_record[*place_of(*item.todo, segments)]];
  }
  model.blamed = true;
  if (!options_.older_than && options_.authors.empty()) return true;
  const std::int64_t now = std::time(nullptr);
  keep_items(model, [&](const JudgedTodo& item) {
    const MarkerBlame& blame = *item.blame;
    if (options_.older_than && now - blame.time <= *options_.older_than) return false;
    if (options_.authors.empty()) return true;
    return std::ranges::any_of(options_.authors, [&](const std::string& pattern) {
      return blame.author.find(pattern) != std::string::npos ||
             blame.email.find(pattern) != std::string::npos;
    });
  });
  return true;
}

}  // namespace notesweep
