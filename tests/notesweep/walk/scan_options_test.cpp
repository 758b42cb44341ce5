// What the built notesweep scans: operands, threads, and what ends a walk.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <random>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/run.hpp"
#include "common/system_calls.hpp"
#include "fake_system_calls.hpp"
#include "golden.hpp"
#include "records_text.hpp"
#include "same_text.hpp"
#include "walk/operands.hpp"
#include "walk/task_pool.hpp"
#include "workspace.hpp"

namespace {

using testing_support::records_text;

namespace fs = std::filesystem;
using notesweep::TodoInfo;
using testing_support::read_file;
using testing_support::run_tool;
using testing_support::TempDir;
using testing_support::write_file;

constexpr const char* kOldReport = "the old report\n";

// The "### TYPE: path:line" headings of a Markdown report, in report order.
std::vector<std::string> headings(const std::string& report) {
  std::vector<std::string> found;
  for (const std::string& line : testing_support::lines_of(report)) {
    if (line.starts_with("### ") && line.contains(": ")) found.push_back(line.substr(4));
  }
  return found;
}

class Operands : public testing::Test {
 protected:
  Operands() {
    write_file(root / "vm-core/src/x.rs", "// BUG in core\n");
    write_file(root / "vm-core/examples/demo.rs", "// BUG in an example\n");
    write_file(root / "other/y.rs", "// BUG elsewhere\n");
    write_file(root / "tools/notes.txt", "// BUG in a text file\n");
    write_file(root / "tools/TODO_RESOLUTION_REPORT.md", kOldReport);
  }
  std::string cwd() const { return root / "tools"; }
  std::string report() const { return read_file(root / "tools/TODO_RESOLUTION_REPORT.md"); }
  TempDir root;
};

TEST_F(Operands, DirectoriesAndFilesAreScannedInTheirOrderUnderTheirOwnNames) {
  auto run = run_tool("notesweep", cwd(), {"notes.txt", "../vm-core/", "../other/y.rs"});
  ASSERT_EQ(run.status, 0) << run.err;
  // A named file is read whatever its name; below a directory the walk's rules hold.
  EXPECT_EQ(headings(report()),
            (std::vector<std::string>{"BUG: notes.txt:1", "BUG: ../vm-core/src/x.rs:1",
                                      "BUG: ../other/y.rs:1"}));
  EXPECT_EQ(run.out.substr(run.out.find("找到")),
            "找到 3 个TODO项\n"
            "TODO解决报告已保存到 TODO_RESOLUTION_REPORT.md\n");
}

TEST_F(Operands, ADirectoryNamedIsWalkedWhateverItsOwnName) {
  auto run = run_tool("notesweep", cwd(), {"../vm-core/examples", "."});
  ASSERT_EQ(run.status, 0) << run.err;
  // The report and the text file below "." are not candidates there.
  EXPECT_EQ(headings(report()), (std::vector<std::string>{"BUG: ../vm-core/examples/demo.rs:1"}));
}

TEST_F(Operands, EveryOperandThatCannotBeReadIsNamedAndNothingIsWritten) {
  std::filesystem::create_symlink("nowhere", root / "tools/dangling");
  ::mkfifo((root / "tools/fifo").c_str(), 0644);
  auto run = run_tool("notesweep", cwd(), {"missing.rs", "../vm-core", "dangling", "fifo"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "notesweep: missing.rs: No such file or directory\n"
            "notesweep: dangling: No such file or directory\n"
            "notesweep: fifo: not a regular file\n");
  EXPECT_EQ(report(), kOldReport);
}

TEST_F(Operands, AnUnreadableDirectoryOperandIsNamedWithTheSystemsText) {
  testing_support::make_dirs(root / "closed");
  ::chmod((root / "closed").c_str(), 0);
  ::chmod(root.path().c_str(), 0755);
  testing_support::RunOptions options;
  options.unprivileged = testing_support::is_root();  // root reads everything
  auto run = run_tool("notesweep", cwd(), {"../closed", "../vm-core"}, options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "notesweep: ../closed: Permission denied\n");
  EXPECT_EQ(report(), kOldReport);
}

TEST_F(Operands, AnOperandWithControlCharactersIsNotEchoedRaw) {
  auto run = run_tool("notesweep", cwd(), std::vector<std::string>{"\x1b[2J"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "notesweep: \uFFFD[2J: No such file or directory\n");
}

TEST_F(Operands, JobsMustBeANumber) {
  for (const char* bad : {"-1", "x", "", "2x"}) {
    auto run = run_tool("notesweep", cwd(), {"--jobs", bad});
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_TRUE(run.err.starts_with("notesweep: invalid number of jobs '")) << run.err;
    EXPECT_EQ(report(), kOldReport);
  }
}

// Runs the tool with the open-file limit lowered, as `ulimit -n` would, with standard
// input, output and error its only descriptors; both outputs go to `out`.
testing_support::RunResult run_with_file_limit(const std::string& cwd, rlim_t files,
                                               const std::vector<std::string>& args) {
  testing_support::RunResult result;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return result;
  const std::string tool = testing_support::tool_path("notesweep");
  std::vector<char*> argv{const_cast<char*>(tool.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_fds[1], 1);
    ::dup2(pipe_fds[1], 2);
    ::close_range(3, ~0U, 0);
    struct rlimit limit {
      files, files
    };
    if (::chdir(cwd.c_str()) != 0 || ::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
    ::execv(tool.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  char chunk[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0;) result.out.append(chunk, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

TEST_F(Operands, RunningOutOfDescriptorsEndsTheRunAndKeepsTheOldReport) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime checks memory through a pipe of its own, which cannot be made.
  GTEST_SKIP() << "under AddressSanitizer the runtime needs descriptors of its own";
#endif
  for (int i = 0; i < 4; ++i) {
    write_file(root / ("vm-core/d" + std::to_string(i) + "/e/f.rs"), "// TODO deep\n");
  }
  constexpr std::string_view kTooMany =
      "Error: Os { code: 24, kind: Uncategorized, message: \"Too many open files\" }\n";
  const std::vector<std::string> runs[] = {{}, {"-j", "4"}, {"-j", "0", "../vm-core"}};
  for (const auto& args : runs) {
    // Four: only the working directory's parent opens. Five: it and one level below.
    for (rlim_t files : {4, 5}) {
      auto run = run_with_file_limit(cwd(), files, args);
      EXPECT_EQ(run.status, 1) << args.size() << " " << files << "\n" << run.out;
      EXPECT_TRUE(run.out.ends_with(kTooMany)) << args.size() << " " << files << "\n" << run.out;
      EXPECT_EQ(report(), kOldReport);
    }
  }
  // With room for the walk, the same runs succeed.
  for (const auto& args : runs) {
    auto run = run_with_file_limit(cwd(), 16, args);
    EXPECT_EQ(run.status, 0) << run.out;
  }
}

// A random tree: nested directories, files with markers and without, links back to
// ancestors, links to files, names that are not UTF-8, and some directories closed to
// the unprivileged user the runs are made as.
void make_random_tree(const std::string& top, unsigned seed, bool closed_directories) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<std::string> dirs = {top};
  for (int i = 0; i < 60; ++i) {
    const std::string parent = dirs[pick(static_cast<int>(dirs.size()))];
    const std::string dir = parent + "/d" + std::to_string(i) + (pick(8) == 0 ? "\xFF" : "");
    fs::create_directories(dir);
    dirs.push_back(dir);
  }
  for (int i = 0; i < 300; ++i) {
    const std::string dir = dirs[pick(static_cast<int>(dirs.size()))];
    std::string text;
    for (int line = pick(6); line > 0; --line) {
      text += pick(3) == 0 ? "fn f() {} // FIXME fix " + std::to_string(i) + "\n" : "let x = 1;\n";
    }
    const char* ext = pick(5) == 0 ? ".md" : (pick(7) == 0 ? ".txt" : ".rs");
    write_file(dir + "/f" + std::to_string(i) + ext,
               "// TODO file " + std::to_string(i) + "\n" + text);
  }
  // One wide directory, read in batches on several threads, with a subdirectory amid them.
  const std::string wide = dirs[pick(static_cast<int>(dirs.size()))] + "/wide";
  for (int i = 0; i < 150; ++i) {
    write_file(wide + "/w" + std::to_string(i) + ".rs", "// XXX wide " + std::to_string(i) + "\n");
  }
  write_file(wide + "/w77/inner.rs", "// BUG inner\n");
  for (int i = 0; i < 12; ++i) {
    const std::string dir = dirs[1 + pick(static_cast<int>(dirs.size()) - 1)];
    std::error_code ignored;
    fs::create_directory_symlink(pick(2) == 0 ? ".." : "../..", dir + "/up" + std::to_string(i),
                                 ignored);
    fs::create_symlink(top + "/d0", dir + "/to-d0-" + std::to_string(i), ignored);
  }
  if (closed_directories) {
    for (int i = 0; i < 5; ++i)
      ::chmod(dirs[1 + pick(static_cast<int>(dirs.size()) - 1)].c_str(), 0);
  }
}

// The threads the last run of the tool used, as a test build writes them (walk/operands.hpp).
// Emptied before each run, for the tool that may run as another user; 0 where none wrote it.
std::size_t threads_started(const std::string& file) {
  const std::string text = read_file(file);
  return text.empty() ? 0 : static_cast<std::size_t>(std::stoul(text));
}

TEST(Jobs, EveryNumberOfThreadsGivesTheSameReport) {
  for (unsigned seed : {1u, 2u, 3u}) {
    TempDir root;
    ::chmod(root.path().c_str(), 0755);
    make_random_tree(root / "tree", seed, true);
    testing_support::make_dirs(root / "tools");
    testing_support::RunOptions options;
    options.unprivileged = testing_support::is_root();
    const std::string started = root / "started";
    ::setenv(notesweep::kTestStarted, started.c_str(), 1);
    // The first run's output and standard error of each format, one thread; none is the
    // default, every processor.
    std::map<std::string, std::pair<std::string, std::string>> first;
    for (const char* jobs : {"1", "2", "4", "16", "0", ""}) {
      for (const char* format : {"markdown", "json", "sarif", "github"}) {
        std::vector<std::string> args = {"--format", format, "--output", "-", "../tree", ".."};
        if (*jobs != '\0') args.insert(args.begin(), {"-j", jobs});
        write_file(started, "");
        ::chmod(started.c_str(), 0666);
        auto run = run_tool("notesweep", root / "tools", args, options);
        ASSERT_EQ(run.status, 0) << run.err;
        auto [it, fresh] = first.try_emplace(format, run.out, run.err);
        EXPECT_EQ(run.out, it->second.first)
            << "seed " << seed << " jobs " << jobs << " " << format;
        EXPECT_EQ(run.err, it->second.second) << "seed " << seed << " jobs " << jobs;
        // Several threads ran, on any machine, wherever more than one was asked for.
        const std::size_t threads = threads_started(started);
        if (std::string_view(jobs) == "1") {
          EXPECT_EQ(threads, 1u);
        } else {
          EXPECT_GE(threads, 2u) << "seed " << seed << " jobs " << jobs << " " << format;
        }
      }
    }
    ::unsetenv(notesweep::kTestStarted);
    EXPECT_GT(headings(first["markdown"].first).size(), 100u);
  }
}

std::atomic<int> counted_starts{0};

std::jthread count_start(std::function<void(std::stop_token)> body) {
  ++counted_starts;
  return std::jthread(std::move(body));
}

TEST(Jobs, ThreadsKeepTheWalksRulesWithinAnyDescriptorBudget) {
  const notesweep::StartThread real = notesweep::set_start_thread(count_start);
  for (unsigned seed : {4u, 5u}) {
    TempDir root;
    make_random_tree(root / "tree", seed, false);
    auto want = notesweep::scan_tree(root / "tree", 512);
    ASSERT_TRUE(want);
    bool raw = false;
    for (const TodoInfo& r : *want) raw = raw || !r.raw_path().empty();
    EXPECT_TRUE(raw);  // a name that is not UTF-8 keeps its bytes
    for (std::size_t jobs : {2u, 4u, 16u}) {
      notesweep::ScanOptions options;
      options.jobs = jobs;
      for (std::size_t budget : {512u, 3u, 1u}) {
        counted_starts = 0;
        auto got = notesweep::scan_tree(root / "tree", budget, options);
        ASSERT_TRUE(got);
        EXPECT_SAME_TEXT(records_text(*got), records_text(*want))
            << "seed " << seed << " jobs " << jobs << " budget " << budget;
        // A second thread ran, on any machine.
        EXPECT_GE(counted_starts.load(), 1) << "seed " << seed << " jobs " << jobs;
      }
    }
  }
  notesweep::set_start_thread(real);
}

TEST(Jobs, EachPartsRecordsAreToldOnceAsItEndsAndStayWhereTheyWere) {
  TempDir root;
  make_random_tree(root / "tree", 7, false);
  std::mutex mutex;
  std::vector<std::span<const TodoInfo>> told;
  notesweep::ScanOptions options;
  options.jobs = 4;
  options.operands = {root / "tree"};
  options.records_done = [&](std::span<const TodoInfo> records) {
    std::scoped_lock lock(mutex);
    told.push_back(records);
  };
  auto found = notesweep::scan_operands(options);
  ASSERT_TRUE(found);
  ASSERT_GT(found->order.size(), 100u);
  EXPECT_GT(told.size(), 1u);  // parts on other threads
  std::size_t in_told = 0;
  for (const auto& part : told) in_told += part.size();
  EXPECT_EQ(in_told, found->order.size());
  for (const TodoInfo* record : found->order) {
    const auto holders = std::ranges::count_if(told, [&](const auto& part) {
      return !std::less<>()(record, part.data()) &&
             std::less<>()(record, part.data() + part.size());
    });
    EXPECT_EQ(holders, 1);
  }
}

// Thread starts that fail once `allowed` have been made, as pthread_create does when the
// system has no more threads or memory to give.
std::atomic<int> starts{0};
std::atomic<int> allowed{0};

std::jthread start_or_fail(std::function<void(std::stop_token)> body) {
  if (starts.fetch_add(1) >= allowed.load()) {
    throw std::system_error(EAGAIN, std::generic_category(), "thread");
  }
  return std::jthread(std::move(body));
}

TEST(Jobs, ThreadsThatCannotStartLeaveTheRunOnThoseItHas) {
  TempDir root;
  make_random_tree(root / "tree", 6, false);
  auto want = notesweep::scan_tree(root / "tree", 512);
  ASSERT_TRUE(want);
  const notesweep::StartThread real = notesweep::set_start_thread(start_or_fail);
  for (int may_start : {0, 1, 3}) {
    allowed = may_start;
    for (std::size_t jobs : {2u, 16u}) {
      starts = 0;
      notesweep::ScanOptions options;
      options.jobs = jobs;
      auto got = notesweep::scan_tree(root / "tree", 512, options);
      ASSERT_TRUE(got) << may_start << " " << jobs;
      EXPECT_SAME_TEXT(records_text(*got), records_text(*want))
          << "threads started " << may_start << " jobs " << jobs;
    }
    // Every part of a report runs once, on however many threads there are.
    starts = 0;
    notesweep::TaskPool pool(8);
    std::vector<std::atomic<int>> runs(100);
    pool.run_parts(runs.size(), [&](std::size_t part) { ++runs[part]; });
    EXPECT_LE(pool.started(), static_cast<std::size_t>(may_start) + 1);
    for (const auto& count : runs) EXPECT_EQ(count.load(), 1) << may_start;
    // A part out of memory, here or on another thread, is thrown once every other has run.
    for (std::size_t failing : {0u, 37u, 99u}) {
      std::vector<std::atomic<int>> rest(100);
      EXPECT_THROW(pool.run_parts(rest.size(),
                                  [&](std::size_t part) {
                                    if (part == failing) throw std::bad_alloc();
                                    ++rest[part];
                                  }),
                   std::bad_alloc);
      for (std::size_t i = 0; i < rest.size(); ++i) {
        EXPECT_EQ(rest[i].load(), i == failing ? 0 : 1) << may_start << " " << failing;
      }
    }
  }
  notesweep::set_start_thread(real);
}

TEST(Jobs, UnderLimitsOnThreadsAndAddressSpaceTheRunGoesOnWithFewer) {
  TempDir root;
  make_random_tree(root / "tree", 7, false);
  testing_support::make_dirs(root / "tools");
  const std::vector<std::string> args = {"--format", "sarif", "--output", "-", "../tree"};
  auto want = run_tool("notesweep", root / "tools", args);
  ASSERT_EQ(want.status, 0) << want.err;
  std::vector<std::pair<std::string, testing_support::RunOptions>> limits;
  // Counted per user, so as one that runs nothing else; root is not held to it. The leak
  // checker of AddressSanitizer starts a process of its own at the exit.
#if !defined(__SANITIZE_ADDRESS__)
  if (testing_support::is_root()) {
    testing_support::RunOptions threads;
    threads.unprivileged = true;
    threads.user = static_cast<uid_t>(40000 + ::getpid() % 20000);
    threads.process_limit = 10;
    limits.emplace_back("0", threads);
  }
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The sanitizers reserve more address space than this at their start.
  testing_support::RunOptions memory;
  memory.address_space_limit = rlim_t{400000} * 1024;
  limits.emplace_back("256", memory);
#endif
  if (limits.empty()) GTEST_SKIP() << "needs root and a build without AddressSanitizer";
  for (const auto& [jobs, options] : limits) {
    std::vector<std::string> with_jobs = {"-j", jobs};
    with_jobs.insert(with_jobs.end(), args.begin(), args.end());
    auto run = run_tool("notesweep", root / "tools", with_jobs, options);
    EXPECT_EQ(run.status, 0) << jobs << " " << run.err;
    EXPECT_SAME_TEXT(run.out, want.out) << jobs;
  }
}

TEST_F(Operands, AResourceErrorOnAWorkerEndsTheRunAndKeepsTheOldReport) {
  // Subtrees and wide directories, so that the files that fail are read on workers.
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 70; ++j) {
      write_file(root / ("vm-core/d" + std::to_string(i) + "/f" + std::to_string(j) + ".rs"),
                 "// TODO wide\n");
    }
    write_file(root / ("vm-core/d" + std::to_string(i) + "/e/deep.rs"), "// TODO deep\n");
  }
  for (int error : {ENOMEM, EMFILE}) {
    testing_support::FaultySystemCalls faults;
    faults.fail({.call = testing_support::Call::Openat, .name = "deep.rs", .onwards = true}, error);
    faults.fail({.call = testing_support::Call::Openat, .name = "f33.rs", .onwards = true}, error);
    common::ScopedSystemCalls scoped(faults);
    notesweep::RunOptions options;
    options.output = root / "tools/TODO_RESOLUTION_REPORT.md";
    options.scan.operands = {root / "vm-core"};
    options.scan.jobs = 4;
    auto ran = notesweep::run(
        options, [](std::string_view) {}, [](std::string_view) {});
    ASSERT_FALSE(ran) << error;
    EXPECT_EQ(ran.error(), common::FsError::os(error));
    EXPECT_EQ(report(), kOldReport) << error;
  }
}

std::string printed;
void print_to_string(std::string_view text) { printed.append(text); }

TEST_F(Operands, ABaselineReadBesideTheWalkThatIsNoReportWinsOverTheScansError) {
  for (int j = 0; j < 200; ++j) {
    write_file(root / ("vm-core/d" + std::to_string(j % 4) + "/f" + std::to_string(j) + ".rs"),
               "// TODO wide\n");
  }
  write_file(root / "tools/good.json", R"({"statistics": {}, "todos": []})");
  struct Case {
    std::string baseline;
    std::string stop;  // empty: the scan's error is the run's
    std::string printed;
  };
  const Case cases[] = {
      {"good.json", "", "扫描TODO项...\n"},
      {"TODO_RESOLUTION_REPORT.md",
       "notesweep: TODO_RESOLUTION_REPORT.md: not a JSON or SARIF report of notesweep\n", ""},
      {"gone.sarif", "notesweep: gone.sarif: No such file or directory\n", ""},
  };
  // The run names its paths from the working directory, as the tool's own does.
  struct Back {
    fs::path to = fs::current_path();
    ~Back() { fs::current_path(to); }
  } back;
  fs::current_path(cwd());
  for (const Case& c : cases) {
    testing_support::FaultySystemCalls faults;
    faults.fail({.call = testing_support::Call::Openat, .name = "f150.rs", .onwards = true},
                ENOMEM);
    common::ScopedSystemCalls scoped(faults);
    notesweep::RunOptions options;
    options.scan.operands = {"../vm-core"};
    options.scan.jobs = 4;
    options.baseline = c.baseline;
    printed.clear();
    const auto baseline = notesweep::start_baseline(options);
    EXPECT_FALSE(baseline->stop() && c.stop.empty()) << c.baseline;
    auto ran = notesweep::run(options, print_to_string, print_to_string, baseline.get());
    EXPECT_EQ(printed, c.printed) << c.baseline;
    EXPECT_EQ(report(), kOldReport) << c.baseline;
    if (c.stop.empty()) {
      ASSERT_FALSE(ran) << c.baseline;
      EXPECT_EQ(ran.error(), common::FsError::os(ENOMEM));
      continue;
    }
    ASSERT_TRUE(ran) << c.baseline;
    EXPECT_FALSE(*ran);
    ASSERT_TRUE(baseline->stop()) << c.baseline;
    EXPECT_EQ(baseline->stop()->text, c.stop);
    EXPECT_EQ(baseline->stop()->status, 1);
  }
}

}  // namespace
