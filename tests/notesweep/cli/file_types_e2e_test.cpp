// The built notesweep with --type and --type-list, in temporary trees.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "golden.hpp"
#include "same_text.hpp"
#include "scan/file_types.hpp"
#include "workspace.hpp"

namespace {

using json = nlohmann::ordered_json;
using testing_support::read_file;
using testing_support::run_tool;
using testing_support::TempDir;
using testing_support::write_file;

// A tree with a file of each of a few types, near misses in each and names no type claims.
class NotesweepTypes : public testing::Test {
 protected:
  NotesweepTypes() {
    testing_support::make_dirs(root / "tools");
    write_file(root / "src/a.py", "# TODO: parse\n#TODO glued\nprint(\"TODO\")  # FIXME later\n");
    write_file(root / "src/q.sql", "a--b TODO\nSELECT 1; -- XXX index\n// TODO not sql\n");
    write_file(root / "src/page.html", "<!-- HACK: inline style -->\n<p>TODO</p>\n");
    write_file(root / "src/main.rs", "// TODO rust\n/* XXX not a marker of rust */\n");
    write_file(root / "src/Makefile", "all:\n\t# BUG tabs\n");
    write_file(root / "docs/notes.md", "// FIXME in markdown\n# TODO a heading\n");
    write_file(root / "src/notes.txt", "# TODO no type claims .txt\n");
    write_file(root / "src/target/gen.py", "# TODO build output\n");
    write_file(root / "src/examples/demo.py", "# TODO an example\n");
    write_file(root / "run", "#!/bin/sh\n# TODO no name to go by\n// BUG in rust syntax\n");
  }
  testing_support::RunResult run(const std::vector<std::string>& args) const {
    return run_tool("notesweep", root / "tools", args);
  }
  // (file, file_type, line, type, content) of each JSON record, in report order.
  using Row = std::tuple<std::string, std::string, int, std::string, std::string>;
  std::vector<Row> json_rows(std::vector<std::string> args) const {
    args.insert(args.end(), {"--format", "json", "--output", "-"});
    const auto result = run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    const json report = json::parse(result.out);
    std::vector<Row> rows;
    for (const json& todo : report.at("todos")) {
      rows.emplace_back(todo.at("file"), todo.value("file_type", "-"), todo.at("line"),
                        todo.at("type"), todo.at("content"));
    }
    return rows;
  }
  TempDir root;
};

TEST_F(NotesweepTypes, TypeListIsTheTableAndTouchesNothing) {
  const auto before = testing_support::snapshot(root.path());
  const std::string golden = testing_support::golden(GOLDEN_DIR, "type_list.txt");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--type-list"},
                                               {"--type-list", "-t", "python", "--format=json"},
                                               {"--type-list", "missing-path"}}) {
    const auto result = run(args);
    EXPECT_EQ(result.status, 0) << args.size();
    EXPECT_SAME_TEXT(result.out, golden);
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(testing_support::snapshot(root.path()), before);
}

TEST_F(NotesweepTypes, AnUnknownTypeIsAUsageErrorThatListsTheNames) {
  const auto before = testing_support::snapshot(root.path());
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-t", "cobol"},
                                               {"--type=python", "--type", "Rust"},
                                               {"--type-list", "--type="}}) {
    const auto result = run(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "notesweep: unknown type '" +
                              args.back().substr(args.back().find('=') + 1) +
                              "' (valid: " + notesweep::file_type_names() +
                              ")\nTry 'notesweep --help' for more information.\n");
  }
  EXPECT_EQ(testing_support::snapshot(root.path()), before);
}

TEST_F(NotesweepTypes, EveryTypeIsReadInItsOwnSyntax) {
  const std::vector<Row> all = {
      {"../src/a.py", "python", 1, "TODO", ": parse"},
      {"../src/main.rs", "rust", 1, "TODO", "rust"},
      {"../src/Makefile", "make", 2, "BUG", "tabs"},
      {"../src/a.py", "python", 3, "FIXME", "later"},
      {"../src/q.sql", "sql", 2, "XXX", "index"},
      {"../docs/notes.md", "markdown", 1, "FIXME", "in markdown"},
      {"../src/page.html", "html", 1, "HACK", ": inline style -->"},
  };
  // Records come in walk order, whose listing order is the file system's: compare as sets
  // of rows, and the order against the threads below.
  auto sorted = [](std::vector<Row> rows) {
    std::ranges::sort(rows);
    return rows;
  };
  EXPECT_EQ(sorted(json_rows({"--type", "all"})), sorted(all));
  EXPECT_EQ(sorted(json_rows({"-t", "python", "-t", "all"})), sorted(all));
  EXPECT_EQ(sorted(json_rows({"-t", "sql", "--type=python", "-t", "sql"})),
            sorted({all[0], all[3], all[4]}));
  for (const char* jobs : {"2", "0"}) {
    EXPECT_EQ(json_rows({"--type", "all", "-j", jobs}), json_rows({"--type", "all"})) << jobs;
  }
}

TEST_F(NotesweepTypes, RustAndMarkdownTypesGiveThePlainRunsReport) {
  // Without --type the run is today's: the same Markdown report as the two types of a plain
  // run, and JSON records without a file type.
  ASSERT_EQ(run({}).status, 0);
  const std::string plain = read_file(root / "tools/TODO_RESOLUTION_REPORT.md");
  ASSERT_EQ(run({"-t", "rust", "-t", "markdown"}).status, 0);
  EXPECT_EQ(read_file(root / "tools/TODO_RESOLUTION_REPORT.md"), plain);
  auto rows = json_rows({});
  ASSERT_EQ(rows.size(), 2u);
  for (const Row& row : rows) EXPECT_EQ(std::get<1>(row), "-");
  EXPECT_EQ(json_rows({"-t", "rust", "-t", "markdown"}).size(), 2u);
}

TEST_F(NotesweepTypes, ANamedFileIsReadInItsTypesSyntaxOrInRusts) {
  // Chosen or not, a named file's type is the one its name gives; a name no type claims is
  // read as Rust. Without --type a named file is read as a plain run reads it.
  // (Report order: BUG is of high priority.)
  EXPECT_EQ(json_rows({"-t", "python", "../src/q.sql", "../run", "../src/notes.txt"}),
            (std::vector<Row>{{"../run", "rust", 3, "BUG", "in rust syntax"},
                              {"../src/q.sql", "sql", 2, "XXX", "index"}}));
  EXPECT_EQ(json_rows({"../src/q.sql", "../run"}),
            (std::vector<Row>{{"../run", "-", 3, "BUG", "in rust syntax"},
                              {"../src/q.sql", "-", 3, "TODO", "not sql"}}));
}

TEST_F(NotesweepTypes, SarifNamesEachFilesLanguageOnceAndResultsPointAtIt) {
  const auto result = run({"-t", "python", "-t", "sql", "--format", "sarif", "--output", "-"});
  ASSERT_EQ(result.status, 0) << result.err;
  const json run_log = json::parse(result.out).at("runs").at(0);
  std::vector<std::pair<std::string, std::string>> artifacts;
  for (const json& artifact : run_log.at("artifacts")) {
    EXPECT_EQ(artifact.at("location").at("uriBaseId"), "SRCROOT");
    artifacts.emplace_back(artifact.at("location").at("uri"), artifact.at("sourceLanguage"));
  }
  std::ranges::sort(artifacts);
  EXPECT_EQ(artifacts, (std::vector<std::pair<std::string, std::string>>{{"src/a.py", "python"},
                                                                         {"src/q.sql", "sql"}}));
  ASSERT_EQ(run_log.at("results").size(), 3u);
  for (const json& r : run_log.at("results")) {
    const json& location = r.at("locations").at(0).at("physicalLocation").at("artifactLocation");
    EXPECT_EQ(run_log.at("artifacts").at(location.at("index").get<std::size_t>()).at("location"),
              json({{"uri", location.at("uri")}, {"uriBaseId", "SRCROOT"}}));
  }
  // Without --type the log is today's: no artifacts, no index.
  const json plain = json::parse(run({"--format", "sarif", "--output", "-"}).out).at("runs").at(0);
  EXPECT_FALSE(plain.contains("artifacts"));
  EXPECT_FALSE(plain.at("results")
                   .at(0)
                   .at("locations")
                   .at(0)
                   .at("physicalLocation")
                   .at("artifactLocation")
                   .contains("index"));
}

}  // namespace
