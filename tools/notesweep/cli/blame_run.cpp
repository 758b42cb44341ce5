/*
 * Finds the commit, author and date behind each marker's line for --blame, and can then filter the
 * report by age or author. A BlameRun opens the run's repository in start; blame then sorts the
 * records by the repository that holds them, asks each repository once for its lines, and attaches
 * the answers to the model's items. The repositories' commits share one list, blames_, which
 * records point into by index, and the items by address. A failure is kept in stop_ and passed up
 * as false.
 */
#include "cli/blame_run.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <map>
#include <utility>

#include "cli/run.hpp"
#include "cli/run_scope.hpp"
#include "history/blame.hpp"
#include "report/report_text.hpp"
#include "walk/operands.hpp"

namespace notesweep {

namespace {

constexpr std::string_view kPrefix = "notesweep: --blame: ";

struct DurationUnit {
  char unit;
  std::int64_t seconds;
};
constexpr std::int64_t kDay = 86400;
// Fixed lengths, with no calendar: a year is 365 days, so "2w" is 1209600 seconds and leap days
// are not counted.
constexpr DurationUnit kDurationUnits[] = {{'d', kDay}, {'w', 7 * kDay}, {'y', 365 * kDay}};

// The local time's offset east of UTC at `now`, in minutes.
int local_offset(std::time_t now) {
  std::tm local{};
  ::localtime_r(&now, &local);
  // tm_gmtoff is in seconds east: 19800 becomes 330 minutes, and zones west of UTC come out
  // negative.
  return static_cast<int>(local.tm_gmtoff / 60);
}

// Where each record's file is blamed: index 0 is the run's repository.
struct RecordPlaces {
  // One null pointer: the run's repository belongs to the BlameRun, so index 0 must be reached
  // through it and never through repos[0].
  std::vector<std::unique_ptr<history::Repository>> repos{1};
  // By repository, then by path from its top: the lines asked for, sorted and without repeats once
  // place_records returns.
  std::vector<std::map<std::string, std::vector<std::uint32_t>>> files{1};
  std::vector<int> repo_of;  // -1: in no work tree
  std::vector<std::string> path_of;
};

// Whether a directory between `dir` (relative to `cwd`) and the work tree's `top` holds a
// ".git" of its own: a submodule or a nested repository, whose files are its own.
bool own_repository_below(const std::string& cwd, const std::string& dir, const std::string& top) {
  std::filesystem::path at =
      (dir.starts_with('/') ? std::filesystem::path(dir) : std::filesystem::path(cwd) / dir)
          .lexically_normal();
  const std::filesystem::path stop = std::filesystem::path(top).lexically_normal();
  std::error_code error;
  // Climbs from the file's directory and stops below the top, which has a .git itself. A top
  // written "/r/" has "/r" as its parent_path, so that form ends the climb too; the last test ends
  // it at the root.
  for (; !at.empty() && at != stop && at != stop.parent_path() && at != at.parent_path();
       at = at.parent_path()) {
    if (std::filesystem::exists(at / ".git", error)) return true;
  }
  return false;
}

// Gives each record a repository and a path within it. Directories are looked up once and
// repositories are told apart by their tops, so records of one work tree share one request however
// many directories they lie in.
RecordPlaces place_records(const history::Repository& run_repo,
                           std::span<const TodoInfo* const> todos,
                           std::span<const std::string_view> tree_paths, const std::string& cwd) {
  RecordPlaces places;
  places.repo_of.assign(todos.size(), -1);
  places.path_of.resize(todos.size());
  std::map<std::string, int> repo_of_dir;
  std::map<std::string, int> repo_of_top{{run_repo.work_tree(), 0}};
  for (std::size_t i = 0; i < todos.size(); ++i) {
    const TodoInfo& todo = *todos[i];
    const std::string_view path = todo.raw_path().empty() ? todo.file_path() : todo.raw_path();
    const std::string dir = parent_directory(path);
    // The -1 stays where no repository opens, so a failure is remembered too and the directory is
    // not tried again.
    auto [at, added] = repo_of_dir.try_emplace(dir, -1);
    const bool in_run_tree = i < tree_paths.size() && !tree_paths[i].empty();
    if (added && in_run_tree && !own_repository_below(cwd, dir, run_repo.work_tree())) {
      at->second = 0;
    } else if (added) {
      if (auto repo = history::Repository::open_containing(dir)) {
        auto [top, fresh] =
            repo_of_top.try_emplace(repo->work_tree(), static_cast<int>(places.repos.size()));
        // The index was taken from repos.size() before the push, so repos and files must grow
        // together here.
        if (fresh) {
          places.repos.push_back(std::make_unique<history::Repository>(std::move(*repo)));
          places.files.emplace_back();
        }
        at->second = top->second;
      }
    }
    const int r = at->second;
    // Records left at -1, here or for want of a path below, keep the entry find_blames gives them
    // at first.
    if (r < 0) continue;
    // The run's own paths where they are its repository's, as every format has them.
    std::string inside =
        r == 0 && i < tree_paths.size() && !tree_paths[i].empty()
            ? std::string(tree_paths[i])
            : tree_path(path, cwd, r == 0 ? run_repo.work_tree() : places.repos[r]->work_tree());
    if (inside.empty()) continue;
    places.repo_of[i] = r;
    auto& lines = places.files[r][inside];
    if (lines.empty() || lines.back() != static_cast<std::uint32_t>(todo.line_number)) {
      lines.push_back(static_cast<std::uint32_t>(todo.line_number));
    }
    places.path_of[i] = std::move(inside);
  }
  // find_blames looks lines up by binary search and takes their position as the answer's, so they
  // must be sorted and unique.
  for (auto& files : places.files) {
    for (auto& [path, lines] : files) {
      std::ranges::sort(lines);
      lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    }
  }
  return places;
}

}  // namespace

// Shifts the time by the offset and formats it as if UTC, so the clock shown is the one at that
// offset. Time 0 at -90 minutes gives 1969-12-31T22:30:00-01:30; the sign is written apart so that
// hours and minutes stay positive.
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

// Takes a whole number and one unit letter: "0d" is 0, while "w", "12", "-1d" and "1.5d" give
// nothing. The bound on the count is checked before multiplying, so the product cannot overflow.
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

// Returns false so that a caller can record the failure and leave in one statement.
bool BlameRun::fail(std::string what) {
  stop_ = common::cli::Stop{std::string(kPrefix) + what + "\n", true, 1};
  return false;
}

// Null means that no blame was asked for. After a failure the object still comes back, with stop_
// set and no repository, so stop_ has to be looked at before blaming.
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
  // The history read beside the scan where the run has processors to spare and no thread
  // of a baseline may be in the library.
  if (scan_threads(options.scan) > 1 && options.baseline.empty() && options.baseline_ref.empty()) {
    run->ahead_ = history::BlameAhead::start(*run->repo_);
  }
  // A HEAD that does not resolve, as before the first commit, is no error: the revision is left
  // unset.
  if (auto head = run->repo_->resolve("HEAD")) run->revision_ = head->hex();
  if (auto urls = run->repo_->config_values("remote.origin.url"); urls && !urls->empty()) {
    run->repository_uri_ = without_credentials(urls->back());
  } else {
    run->repository_uri_ = "file://" + run->repo_->work_tree();
  }
  return run;
}

bool BlameRun::blame_repository(const history::Repository& repo,
                                const std::map<std::string, std::vector<std::uint32_t>>& files,
                                std::vector<std::vector<std::uint32_t>>& answers,
                                common::Sink err) {
  std::vector<history::BlameRequest> requests;
  // Requests follow the map's order, and find_blames numbers the files the same way to read the
  // answers.
  for (const auto& [path, lines] : files) requests.push_back({path, lines});
  history::BlameOptions blame_options;
  if (options_.ignore_revs) {
    auto ignored = history::ignored_revisions(repo);
    if (!ignored) return fail(ignored.error().display());
    blame_options.ignore = std::move(*ignored);
  }
  // Files are independent: on more than one thread, walks of a share of them each, in
  // processes of their own, which the library's locks do not serialise.
  blame_options.threads = static_cast<unsigned>(scan_threads(options_.scan));
  blame_options.processes = true;
  blame_options.now = now_;
  blame_options.now_offset_minutes = local_offset(now_);
  std::optional<history::GitResult<history::BlameResult>> answered;
  // The history read ahead is of the run's own repository, hence the comparison by address. It
  // serves one call at most; without an answer from it the lines are blamed from the start.
  if (ahead_ && &repo == &*repo_) answered = ahead_->blame(requests, blame_options);
  ahead_.reset();
  auto result =
      answered ? std::move(*answered) : history::blame_lines(repo, requests, blame_options);
  if (!result) return fail(result.error().display());
  if (result->shallow_depth > 0 && !warned_shallow_) {
    warned_shallow_ = true;
    err("notesweep: warning: --blame: a shallow clone of depth " +
        std::to_string(result->shallow_depth) +
        ": lines older than it are given to its oldest commits (git fetch --unshallow)\n");
  }
  // The result counts its commits from 0, so its indexes are moved past the entries already held:
  // after the uncommitted entry and three commits, the next repository's commit 0 becomes 4.
  const auto first = static_cast<std::uint32_t>(blames_.size());
  for (const history::BlameCommit& commit : result->commits) {
    blames_.push_back({commit.id.hex(), commit.author.name, commit.author.email,
                       iso_date(commit.author.time, commit.author.offset_minutes), commit.summary,
                       commit.boundary, commit.author.time});
  }
  answers = std::move(result->lines);
  for (auto& lines : answers) {
    for (std::uint32_t& index : lines) index += first;
  }
  return true;
}

bool BlameRun::find_blames(std::span<const TodoInfo* const> todos,
                           std::span<const std::string_view> tree_paths, const std::string& cwd,
                           std::vector<std::uint32_t>& of_record, common::Sink err) {
  now_ = std::time(nullptr);
  // A file outside every work tree is nobody's yet, as an untracked one.
  const auto outside = static_cast<std::uint32_t>(blames_.size());
  blames_.push_back({std::string(40, '0'), "Not Committed Yet", "not.committed.yet",
                     iso_date(now_, local_offset(now_)), "", false, now_});
  // Every record starts as uncommitted; those placed in a repository are overwritten below.
  of_record.assign(todos.size(), outside);
  // Each record's repository (the run's, or the one a file of another work tree, a
  // submodule or a nested repository, lies in) and its path from that one's top.
  RecordPlaces places = place_records(*repo_, todos, tree_paths, cwd);
  for (std::size_t r = 0; r < places.repos.size(); ++r) {
    std::vector<std::vector<std::uint32_t>> answers;
    const history::Repository& repo = r == 0 ? *repo_ : *places.repos[r];
    if (!blame_repository(repo, places.files[r], answers, err)) return false;
    // Each file's request and its lines, found at once by the path.
    std::map<std::string_view, std::pair<std::size_t, const std::vector<std::uint32_t>*>>
        request_of;
    for (const auto& [path, lines] : places.files[r]) {
      // The map's size before the insertion is the file's position among the requests.
      request_of.emplace(path, std::pair{request_of.size(), &lines});
    }
    for (std::size_t i = 0; i < todos.size(); ++i) {
      if (places.repo_of[i] != static_cast<int>(r)) continue;
      const auto [f, lines] = request_of.at(places.path_of[i]);
      const auto at =
          std::ranges::lower_bound(*lines, static_cast<std::uint32_t>(todos[i]->line_number));
      of_record[i] = answers[f][static_cast<std::size_t>(at - lines->begin())];
    }
  }
  return true;
}

bool BlameRun::blame(ReportModel& model, std::span<const TodoInfo* const> todos,
                     std::span<const RecordSegment> segments,
                     std::span<const std::string_view> tree_paths, const std::string& cwd,
                     common::Sink err) {
  std::vector<std::uint32_t> of_record;
  if (!find_blames(todos, tree_paths, cwd, of_record, err)) return false;
  for (JudgedTodo& item : model.items) {
    // Addresses are taken only now that find_blames has added its last entry, since growing
    // blames_ may move its elements.
    item.blame = &blames_[of_record[*place_of(*item.todo, segments)]];
  }
  model.blamed = true;
  if (!options_.older_than && options_.authors.empty()) return true;
  const std::int64_t now = std::time(nullptr);
  keep_items(model, [&](const JudgedTodo& item) {
    const MarkerBlame& blame = *item.blame;
    // The age must exceed the limit: with "7d", a marker exactly 604800 seconds old is dropped.
    // Uncommitted lines carry the time of this run and so count as new.
    if (options_.older_than && now - blame.time <= *options_.older_than) return false;
    if (options_.authors.empty()) return true;
    // One matching pattern is enough, as a case-sensitive part of the name or the email; with both
    // filters given, an item must pass both.
    return std::ranges::any_of(options_.authors, [&](const std::string& pattern) {
      return blame.author.find(pattern) != std::string::npos ||
             blame.email.find(pattern) != std::string::npos;
    });
  });
  return true;
}

}  // namespace notesweep
