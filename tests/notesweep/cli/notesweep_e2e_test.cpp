// Runs the built notesweep in temporary trees; it scans ".." of its working directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/version.hpp"
#include "plan_text.hpp"
#include "same_text.hpp"
#include "workspace.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_tool;
using testing_support::TempDir;
using testing_support::write_file;

// Progress lines in the order they are printed: this one, then the count from found(), then
// kSaved. How many of them appear shows how far a run got before it failed.
constexpr std::string_view kScanning = "扫描TODO项...\n";
constexpr std::string_view kSaved = "TODO解决报告已保存到 TODO_RESOLUTION_REPORT.md\n";

std::string found(int n) { return "找到 " + std::to_string(n) + " 个TODO项\n"; }

// The report up to the first statistics rows; a test appends the rows and sections it expects, and
// kPlan closes the text.
const std::string kHeadEmptyStats =
    "# TODO/FIXME标记解决报告\n\n## 统计信息\n\n### 按标记类型统计\n\n";

const std::string kPlan(testing_support::kReportPlan);

class Notesweep : public testing::Test {
 protected:
  Notesweep() { testing_support::make_dirs(root / "tools"); }
  std::string cwd() const { return root / "tools"; }
  // Reads the file anew on each call, so a test that compares two runs has to keep the first text
  // in a variable.
  std::string report() const { return read_file(root / "tools/TODO_RESOLUTION_REPORT.md"); }
  TempDir root;
};

// One source file gives both records; the other files each hold a marker that must not be counted,
// so a wrongly scanned one shows up in the count.
TEST_F(Notesweep, ReportsOnlyCandidateFilesOutsideSkippedAndExcludedPaths) {
  const std::string marker = "// FIXME planted\n";
  write_file(root / "vm-core/src/lib.rs",
             "fn a() {}\r\n    // FIXME: handle overflow   \r\n/* TODO: x */");
  // Skipped directories, then names: latest_state.rs is skipped because "test_" occurs inside it.
  // Extensions are case-sensitive, so .MD and .RS do not match, and a file named just ".md" has no
  // extension.
  for (const char* path :
       {"vm-core/target/debug/gen.rs", "vm-core/.git/hooks/x.rs", "vm-core/examples/demo.rs",
        "vm-core/tests/test_parser.rs", "vm-core/src/latest_state.rs", "docs/FRONTEND_CODEGEN.md",
        "docs/notes.MD", "docs/lib.RS", "docs/.md", "docs/script.py", "docs/README"}) {
    write_file(root / path, marker);
  }
  // One byte that is not UTF-8 makes the whole file pass unread, without a word on standard error.
  write_file(root / "vm-core/src/bad.rs", "// FIXME not utf-8 \xFF\n");
  write_file(root / "tools/TODO_RESOLUTION_REPORT.md",
             "// FIXME in the old report, which is longer\n");
  // Opening a FIFO for reading blocks until a writer comes, so a scan that opened it would hang
  // here instead of failing a check.
  mkfifo((root / "vm-core/src/pipe.rs").c_str(), 0644);

  auto run = run_tool("notesweep", cwd());
  EXPECT_EQ(run.out, std::string(kScanning) + found(2) + std::string(kSaved));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  // The priority rows have no medium entry because a count of zero gives no row, but the heading
  // of the empty medium section is still written.
  EXPECT_SAME_TEXT(report(),
                   kHeadEmptyStats +
                       "- TODO: 1\n- FIXME: 1\n"
                       "\n### 按优先级统计\n\n- 高: 1\n- 低: 1\n"
                       "\n### 按类别统计\n\n- 通用: 2\n"
                       "\n## 高优先级TODO项\n\n"
                       "### FIXME: ../vm-core/src/lib.rs:2\n\n**内容**: : handle overflow\n\n"
                       "**建议解决方案**: 高优先级项，建议尽快处理。分配专门资源解决。\n\n"
                       "## 中优先级TODO项\n\n"
                       "## 低优先级TODO项\n\n"
                       "### TODO: ../vm-core/src/lib.rs:3\n\n**内容**: : x */\n\n"
                       "**建议解决方案**: 低优先级项，可在有空闲时间时处理。\n\n" +
                       kPlan);

  // A second run gives the same report: the report itself is never scanned.
  const std::string first = report();
  auto again = run_tool("notesweep", cwd());
  EXPECT_SAME_TEXT(again.out, run.out);
  EXPECT_SAME_TEXT(report(), first);
}

// Directory names match whole and by case: Target, target2 and .github are not target or .git. The
// tool's own working directory is scanned as well, which brings in tools/sub. Four files here and
// examples.rs make five.
TEST_F(Notesweep, EntersDirectoriesThatOnlyResembleSkippedOnes) {
  for (const char* dir : {"Target", "target2", ".github", "tools/sub"}) {
    write_file(root / (std::string(dir) + "/a.rs"), "// TODO in " + std::string(dir) + "\n");
  }
  write_file(root / "vm-core/examples.rs", "// XXX read: the fragment needs its slash\n");
  auto run = run_tool("notesweep", cwd());
  EXPECT_EQ(run.out, std::string(kScanning) + found(5) + std::string(kSaved));
  for (const char* heading :
       {"### TODO: ../Target/a.rs:1", "### TODO: ../target2/a.rs:1", "### TODO: ../.github/a.rs:1",
        "### TODO: ../tools/sub/a.rs:1", "### XXX: ../vm-core/examples.rs:1"}) {
    EXPECT_NE(report().find(heading), std::string::npos) << heading;
  }
}

TEST_F(Notesweep, FollowsLinksOnceAndPassesOverDanglingOnesAndCycles) {
  write_file(root / "real/src/lib.rs", "// BUG one\n");
  // The first argument is stored as the link's text and resolved from the directory of the link,
  // so "../real" here starts from tools.
  fs::create_symlink("../real/src/lib.rs", root / "tools/linked.rs");
  fs::create_symlink("real", root / "alias");
  fs::create_symlink("nowhere.rs", root / "dangling.rs");
  fs::create_symlink("..", root / "real/src/up");  // back to an ancestor
  fs::create_symlink(root.path(), root / "tools/top");

  auto run = run_tool("notesweep", cwd());
  // One real file gives three records, one for each path that leads to it: directly, through the
  // alias directory and through the file link. The links up to an ancestor are not entered;
  // following them would not end.
  EXPECT_EQ(run.out, std::string(kScanning) + found(3) + std::string(kSaved));
  EXPECT_EQ(run.status, 0);
  for (const char* heading : {"### BUG: ../real/src/lib.rs:1", "### BUG: ../alias/src/lib.rs:1",
                              "### BUG: ../tools/linked.rs:1"}) {
    EXPECT_NE(report().find(heading), std::string::npos) << heading;
  }
}

TEST_F(Notesweep, InvalidBytesInNamesBecomeReplacementCharacters) {
  // The escape stops at the slash, which is not a hex digit, so the name holds the single byte FF.
  // The file is still opened under its raw name; the replacement is made in the report's text.
  write_file(root / "dir\xFF/a.rs", "// TODO x\n");
  auto run = run_tool("notesweep", cwd());
  EXPECT_EQ(run.out, std::string(kScanning) + found(1) + std::string(kSaved));
  EXPECT_NE(report().find("### TODO: ../dir\uFFFD/a.rs:1\n"), std::string::npos);
}

TEST_F(Notesweep, ADirectoryAtTheReportPathEndsTheRunWithAnError) {
  write_file(root / "a.rs", "// TODO x\n");
  testing_support::make_dirs(root / "tools/TODO_RESOLUTION_REPORT.md");
  auto run = run_tool("notesweep", cwd());
  // The count is printed but the saved line is not: without options the path is first tried when
  // the report is written, after the scan.
  EXPECT_EQ(run.out, std::string(kScanning) + found(1));
  EXPECT_EQ(run.err, "Error: Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(fs::is_empty(root / "tools/TODO_RESOLUTION_REPORT.md"));

  // On one stream the error line comes after the progress lines.
  testing_support::RunOptions merged;
  // Separate captures cannot show the order of the two streams. Merged into one, they show that
  // the progress lines are flushed before the error is written.
  merged.merge_stderr = true;
  auto both = run_tool("notesweep", cwd(), merged);
  EXPECT_EQ(both.out,
            std::string(kScanning) + found(1) +
                "Error: Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }\n");
}

TEST_F(Notesweep, AFailedWriteKeepsThePreviousReport) {
  write_file(root / "a.rs", std::string(200, 'x') + " // TODO a long enough line\n");
  write_file(root / "tools/TODO_RESOLUTION_REPORT.md", "previous\n");
  testing_support::RunOptions limited;
  // The report with its fixed headings and plan is far longer than this, so the write fails
  // partway.
  limited.file_size_limit = 100;
  auto run = run_tool("notesweep", cwd(), limited);
  EXPECT_EQ(run.out, std::string(kScanning) + found(1));
  EXPECT_EQ(run.err, "Error: Os { code: 27, kind: FileTooLarge, message: \"File too large\" }\n");
  EXPECT_EQ(run.status, 1);
  // The snapshot covers the whole directory, so it also shows that the failed write left no
  // partial or temporary file next to the old report.
  EXPECT_EQ(testing_support::snapshot(root / "tools"),
            (std::map<std::string, std::string>{{"TODO_RESOLUTION_REPORT.md", "previous\n"}}));
}

// The command line. The tree holds a marker of each priority and an earlier report.
class NotesweepOptions : public Notesweep {
 protected:
  NotesweepOptions() {
    write_file(root / "vm-core/src/lib.rs",
               "// FIXME: overflow\n// HACK around the loader\n// TODO later\n");
    // A known text in the report's place: a test can tell by it whether a run wrote the default
    // path.
    write_file(root / "tools/TODO_RESOLUTION_REPORT.md", "previous\n");
  }
  testing_support::RunResult run(const std::vector<std::string>& args,
                                 const testing_support::RunOptions& options = {}) const {
    return run_tool("notesweep", cwd(), args, options);
  }
};

TEST_F(NotesweepOptions, HelpVersionAndUsageErrorsReadAndWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_start;  // of standard output
    std::string error;      // what the usage error says
  };
  // Help wins over an invalid format given before it, so the second case ends with 0. The
  // remaining errors are found before any file is read or written.
  const Case cases[] = {
      {{"--help"}, 0, "Usage: notesweep [OPTION]... [PATH]...\n", ""},
      {{"--format", "xml", "-h"}, 0, "Usage: notesweep", ""},
      {{"--version"}, 0, "notesweep " + std::string(common::version) + "\n", ""},
      {{"--bogus"}, 2, "", "unrecognized option '--bogus'"},
      {{"--output"}, 2, "", "option '--output' requires an argument"},
      {{"--output", ""}, 2, "", "empty output path"},
      {{"--format", "xml"},
       2,
       "",
       "invalid argument 'xml' for '--format' (valid: markdown, json, sarif, github, line, "
       "gitlab)"},
      {{"--fail-on=urgent"},
       2,
       "",
       "invalid argument 'urgent' for '--fail-on' (valid: high, medium, low)"},
  };
  const auto before = testing_support::snapshot(root.path());
  for (const Case& c : cases) {
    auto result = run(c.args);
    EXPECT_EQ(result.status, c.status) << c.args[0];
    EXPECT_TRUE(result.out.starts_with(c.out_start)) << result.out;
    // The start that a usage error expects is empty and matches whatever was printed, so this
    // branch asks for no output at all.
    if (c.status == 2) {
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err,
                "notesweep: " + c.error + "\nTry 'notesweep --help' for more information.\n");
    } else {
      EXPECT_EQ(result.err, "");
    }
    EXPECT_EQ(testing_support::snapshot(root.path()), before) << c.args[0];
  }
  // The help is the usage, one paragraph, the options and the examples; the manual page's
  // text names the files the tool reads and writes and the statuses it exits with.
  const std::string help = run({"--help"}).out;
  const std::size_t options = help.find("\n\nOptions:\n");
  ASSERT_NE(options, std::string::npos) << help;
  // The first blank line of the help has to be the one before the options, which holds only if the
  // usage and its paragraph are one block.
  EXPECT_EQ(help.find("\n\n"), options) << "one paragraph before the options";
  EXPECT_NE(help.find("--output=PATH", options), std::string::npos);
  EXPECT_NE(help.find("\n\nExamples:\n", options), std::string::npos);
  for (const char* part : {"Files:", "Exit status:"}) {
    EXPECT_EQ(help.find(part), std::string::npos) << part;
  }
  // The manual page's text comes from a separate program, notesweep_docs; the sections checked
  // here are the ones that --help has to leave out.
  const std::string manual =
      run_tool("notesweep_docs", cwd(), std::vector<std::string>{"--help"}).out;
  for (const char* part :
       {"\n  ..  ", "\n  TODO_RESOLUTION_REPORT.md  ", "--output=PATH", "\n  3    --fail-on"}) {
    EXPECT_NE(manual.find(part), std::string::npos) << part;
  }
}

TEST_F(NotesweepOptions, WithoutOptionsTheReportIsTodaysAndOptionsSpellItOut) {
  auto plain = run({});
  const std::string markdown = report();
  auto spelled = run({"--format=markdown", "--output", "TODO_RESOLUTION_REPORT.md"});
  EXPECT_EQ(spelled.out, plain.out);
  EXPECT_EQ(plain.out, std::string(kScanning) + found(3) + std::string(kSaved));
  EXPECT_SAME_TEXT(report(), markdown);
  // Without this the comparison above would also pass if neither run had written the report.
  EXPECT_NE(markdown, "previous\n");
}

TEST_F(NotesweepOptions, OutputDashPutsTheDocumentAloneOnStandardOutput) {
  run({});
  const std::string markdown = report();
  // The first run replaced the report with the reference text; putting the old one back lets the
  // snapshots show a write to the default path.
  write_file(root / "tools/TODO_RESOLUTION_REPORT.md", "previous\n");
  const auto before = testing_support::snapshot(root.path());

  auto to_stdout = run({"--output", "-"});
  EXPECT_EQ(to_stdout.status, 0);
  EXPECT_SAME_TEXT(to_stdout.out, markdown);
  // With the document on standard output the progress lines move to standard error, and the last
  // one names standard output instead of a path.
  EXPECT_EQ(to_stdout.err, std::string(kScanning) + found(3) + "TODO解决报告已写到标准输出\n");
  EXPECT_EQ(testing_support::snapshot(root.path()), before);

  auto sarif = run({"--format", "sarif", "--output=-"});
  EXPECT_EQ(sarif.status, 0);
  const auto log = nlohmann::json::parse(sarif.out);  // the whole output is the document
  EXPECT_EQ(log.at("runs").at(0).at("tool").at("driver").at("version"), common::version);
  EXPECT_EQ(log.at("runs").at(0).at("results").size(), 3u);
  EXPECT_EQ(testing_support::snapshot(root.path()), before);

  // A standard output that takes nothing is a fatal stop, not a success.
  testing_support::RunOptions full;
  // Writes to this Linux device fail with "no space left", error 28. The run stops with 101, where
  // a report file that cannot be written gives 1.
  full.stdout_path = "/dev/full";
  auto failed = run({"--output", "-"}, full);
  EXPECT_EQ(failed.status, 101);
  EXPECT_EQ(failed.err, std::string(kScanning) + found(3) +
                            "failed printing to stdout: Os { code: 28, kind: StorageFull, "
                            "message: \"No space left on device\" }\n");
}

TEST_F(NotesweepOptions, JsonGoesToTheOutputPathWithTheMarkdownReportsCounts) {
  auto result = run({"--format", "json", "--output", "../markers.json"});
  EXPECT_EQ(result.status, 0);
  // The output path is taken from the working directory, so the file lands in root. Progress stays
  // on standard output because the document goes elsewhere.
  EXPECT_EQ(result.out,
            std::string(kScanning) + found(3) + "TODO解决报告已保存到 ../markers.json\n");
  EXPECT_EQ(report(), "previous\n");
  const auto json = nlohmann::ordered_json::parse(read_file(root / "markers.json"));
  // ordered_json keeps its keys in sequence and compares them so, which also checks that the
  // priorities come high, medium, low.
  EXPECT_EQ(json.at("statistics").at("by_priority"),
            nlohmann::ordered_json::parse(R"({"高": 1, "中": 1, "低": 1})"));
  EXPECT_EQ(json.at("todos").size(), 3u);
  EXPECT_EQ(json.at("todos").at(0).at("file"), "../vm-core/src/lib.rs");
}

TEST_F(NotesweepOptions, FailOnExitsThreeAfterWritingWhenAMarkerReachesThePriority) {
  struct Case {
    std::string tree;  // the content of the only source
    std::string fail_on;
    int status;
  };
  const Case cases[] = {
      {"// HACK x\n// TODO y\n", "high", 0}, {"// HACK x\n// TODO y\n", "medium", 3},
      {"// HACK x\n// TODO y\n", "low", 3},  {"// TODO urgent\n", "high", 3},
      {"// FIXME: refactor\n", "medium", 0}, {"", "low", 0},
  };
  for (const Case& c : cases) {
    write_file(root / "vm-core/src/lib.rs", c.tree);
    // Removed before each run, so that finding the file afterwards proves that this run wrote it,
    // also when it exits with 3.
    std::filesystem::remove(root / "tools/TODO_RESOLUTION_REPORT.md");
    auto result = run({"--fail-on", c.fail_on});
    EXPECT_EQ(result.status, c.status) << c.tree << c.fail_on;
    EXPECT_TRUE(result.out.ends_with(kSaved)) << result.out;
    EXPECT_TRUE(testing_support::exists(root / "tools/TODO_RESOLUTION_REPORT.md"));
  }
  // A report that cannot be written is an error, whatever was found, and found first.
  testing_support::make_dirs(root / "tools/out.md");
  auto failed = run({"--fail-on", "low", "--output", "out.md"});
  EXPECT_EQ(failed.status, 1);
  // No progress line appears: a path given with --output is checked before the scan starts, and
  // the error has the tool's own short form.
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "notesweep: out.md: Is a directory\n");
}

// Root reads everything, so these run as an unprivileged user.
class NotesweepUnprivileged : public Notesweep {
 protected:
  void SetUp() override {
    if (testing_support::is_root()) {
      // The flag makes run_tool start the tool as another user; it works only if a test passes
      // these options on. Without root the default options do, since the modes set below already
      // bind the user who runs the tests.
      options.unprivileged = true;
      // The unprivileged user must be able to write the report.
      ::chown((root / "tools").c_str(), 65534, 65534);
    }
  }
  testing_support::RunOptions options;
};

TEST_F(NotesweepUnprivileged, AnUnreadableSubdirectoryIsPassedOver) {
  write_file(root / "open/a.rs", "// TODO seen\n");
  write_file(root / "closed/deep/a.rs", "// TODO hidden\n");
  write_file(root / "unreadable.rs", "// TODO hidden too\n");
  ::chmod((root / "closed").c_str(), 0);
  ::chmod((root / "unreadable.rs").c_str(), 0);
  auto run = run_tool("notesweep", cwd(), options);
  // Only the file in open is counted. The closed directory and the unreadable file leave no trace
  // in the status, unlike an unreadable root in the next test.
  EXPECT_EQ(run.out, std::string(kScanning) + found(1) + std::string(kSaved));
  EXPECT_EQ(run.status, 0);
}

TEST_F(NotesweepUnprivileged, AnUnreadableRootIsAnError) {
  write_file(root / "a.rs", "// TODO x\n");
  ::chmod(root.path().c_str(), 0311);  // can be passed through, not listed
  auto run = run_tool("notesweep", cwd(), options);
  // The scanning line comes before the root is listed, so it is printed even though the run ends
  // there without a count.
  EXPECT_EQ(run.out, kScanning);
  EXPECT_EQ(run.err,
            "Error: Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(testing_support::exists(root / "tools/TODO_RESOLUTION_REPORT.md"));
}

TEST_F(NotesweepUnprivileged, AWorkingDirectoryWithoutWritePermissionIsAnError) {
  ::chmod((root / "tools").c_str(), 0555);
  auto run = run_tool("notesweep", cwd(), options);
  // The tree holds no marker, yet the run fails: a report is written for an empty scan too, and
  // the directory does not allow creating it.
  EXPECT_EQ(run.out, std::string(kScanning) + found(0));
  EXPECT_EQ(run.err,
            "Error: Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }\n");
  EXPECT_EQ(run.status, 1);
}

}  // namespace
