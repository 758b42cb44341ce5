// The commit of each marked line, by notesweep's blame or by libgit2's git_blame_file (one
// call per file, its lines limited to the first and last marked line), for bench/blame-compare.
// Usage: blame_floor ours|minimal|libgit2 REPO LINES [THREADS]
//   minimal: ours with the project's own minimal diff in place of git's
//   LINES: "path<TAB>line" a line, paths from the work tree's top; prints "path:line commit".

#include <git2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "history/blame.hpp"

namespace {

using Files = std::map<std::string, std::vector<std::uint32_t>>;

// Groups the marked lines by path. Since the map orders paths and each list ends up ascending,
// both run functions print in the same path and line order. A path enters the map only together
// with a line, so no list is empty; run_libgit2 relies on that for front() and back().
Files read_lines(const char* path) {
  Files files;
  std::ifstream in(path);
  std::string text;
  while (std::getline(in, text)) {
    const auto tab = text.find('\t');
    if (tab == std::string::npos) continue;
    std::string file = text.substr(0, tab);
    // "./src/a.c" and "src/a.c" must share one key, in the form relative to the work tree's top.
    if (file.starts_with("./")) file.erase(0, 2);
    files[file].push_back(static_cast<std::uint32_t>(std::stoul(text.substr(tab + 1))));
  }
  for (auto& [file, lines] : files) {
    // Sorting comes first because std::unique drops only adjacent repeats: 9, 4, 9 becomes 4, 9, 9
    // and then 4, 9.
    std::ranges::sort(lines);
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  }
  return files;
}

int run_ours(const char* repo_path, const Files& files, unsigned threads, bool minimal) {
  // BLAME_CACHE_MB: the library's object cache, to measure what memory it takes.
  if (const char* cache = std::getenv("BLAME_CACHE_MB")) {
    git_libgit2_init();
    // Shifting by 20 turns mebibytes into bytes, so 64 gives 67108864. The argument is variadic,
    // so the cast must supply the exact type the option reads.
    git_libgit2_opts(GIT_OPT_SET_CACHE_MAX_SIZE, static_cast<ssize_t>(std::atol(cache)) << 20);
  }
  auto repo = notesweep::history::Repository::open_containing(repo_path);
  if (!repo) {
    std::fprintf(stderr, "blame_floor: %s\n", repo.error().display().c_str());
    return 1;
  }
  std::vector<notesweep::history::BlameRequest> requests;
  for (const auto& [file, lines] : files) requests.push_back({file, lines});
  notesweep::history::BlameOptions options;
  options.threads = threads;
  options.minimal_diff = minimal;
  // Only the variable's presence counts: BLAME_PROCESSES=0 turns this on as well.
  options.processes = std::getenv("BLAME_PROCESSES") != nullptr;
  // Failing to get the ignored revisions does not stop the run; options.ignore then keeps its
  // default.
  auto ignore = notesweep::history::ignored_revisions(*repo);
  if (ignore) options.ignore = *ignore;
  auto result = notesweep::history::blame_lines(*repo, requests, options);
  if (!result) {
    std::fprintf(stderr, "blame: %s\n", result.error().display().c_str());
    return 1;
  }
  for (std::size_t r = 0; r < requests.size(); ++r) {
    for (std::size_t i = 0; i < requests[r].lines.size(); ++i) {
      // result->lines runs parallel to the requests, and each element is an index into
      // result->commits.
      std::printf("%s:%u %s\n", requests[r].path.c_str(), requests[r].lines[i],
                  result->commits[result->lines[r][i]].id.hex().c_str());
    }
  }
  return 0;
}

int run_libgit2(const char* repo_path, const Files& files, unsigned threads) {
  git_libgit2_init();
  std::vector<std::pair<std::string, std::vector<std::uint32_t>>> work(files.begin(), files.end());
  // One slot per file: a worker writes only the slots of its own indexes, so no lock is needed and
  // the output order does not depend on which thread finishes first.
  std::vector<std::string> out(work.size());
  auto blame_one = [&](git_repository* repo, std::size_t index) {
    const auto& [file, lines] = work[index];
    git_blame_options options = GIT_BLAME_OPTIONS_INIT;
    options.min_line = lines.front();
    options.max_line = lines.back();
    git_blame* blame = nullptr;
    if (git_blame_file(&blame, repo, file.c_str(), &options) != 0) {
      // libgit2 keeps the last error per thread, so the message is read here, on the thread whose
      // call failed.
      out[index] = file + ": " + git_error_last()->message + "\n";
      return;
    }
    for (std::uint32_t line : lines) {
      const git_blame_hunk* hunk = git_blame_get_hunk_byline(blame, line);
      // "none" stays in place when no hunk covers the line.
      char hex[GIT_OID_HEXSZ + 1] = "none";
      if (hunk != nullptr) git_oid_tostr(hex, sizeof hex, &hunk->final_commit_id);
      out[index] += file + ":" + std::to_string(line) + " " + hex + "\n";
    }
    git_blame_free(blame);
  };
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      git_repository* repo = nullptr;
      if (git_repository_open(&repo, repo_path) != 0) return;
      // Workers stride through the files: with 3 threads and 8 files, worker 1 takes 1, 4 and 7.
      for (std::size_t i = t; i < work.size(); i += threads) blame_one(repo, i);
      git_repository_free(repo);
    });
  }
  // All workers must finish before their slots are read.
  for (auto& worker : workers) worker.join();
  for (const std::string& text : out) std::fputs(text.c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: blame_floor ours|minimal|libgit2 REPO LINES [THREADS]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const Files files = read_lines(argv[3]);
  const unsigned threads = argc > 4 ? static_cast<unsigned>(std::stoul(argv[4])) : 1;
  if (mode == "ours") return run_ours(argv[2], files, threads, false);
  if (mode == "minimal") return run_ours(argv[2], files, threads, true);
  if (mode == "libgit2") return run_libgit2(argv[2], files, threads);
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
