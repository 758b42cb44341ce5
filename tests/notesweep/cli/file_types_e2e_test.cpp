// The built notesweep with --type and --type-list, in temporary trees.
#include <gtest/gtest.h>

#include <set>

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
  // The files sit beside tools, the working directory of the runs, so reports name them with a
  // leading "../". The expected rows depend on these exact texts and line numbers, so a changed
  // line here changes several tests.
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
    write_file(root / "src/examples/test_demo.py", "# TODO an example\n");
    write_file(root / "run", "#!/bin/sh\n# TODO no name to go by\n// BUG in rust syntax\n");
  }
  testing_support::RunResult run(const std::vector<std::string>& args) const {
    return run_tool("notesweep", root / "tools", args);
  }
  // (file, file_type, line, type, content) of each JSON record, in report order.
  using Row = std::tuple<std::string, std::string, int, std::string, std::string>;
  // Takes the arguments by value because it appends to them. "--output -" puts the document alone
  // on standard output, so the whole of it parses. A failed status is reported without ending the
  // test, and the parse then throws if the output is not JSON.
  std::vector<Row> json_rows(std::vector<std::string> args) const {
    args.insert(args.end(), {"--format", "json", "--output", "-"});
    const auto result = run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    const json report = json::parse(result.out);
    std::vector<Row> rows;
    for (const json& todo : report.at("todos")) {
      // A record of a run without types has no file_type; the "-" stands in for it so that both
      // kinds of run fit one row type.
      rows.emplace_back(todo.at("file"), todo.value("file_type", "-"), todo.at("line"),
                        todo.at("type"), todo.at("content"));
    }
    return rows;
  }
  // GoogleTest builds a new fixture for each test, so files that a test adds are not seen by the
  // next one.
  TempDir root;
};

TEST_F(NotesweepTypes, TypeListIsTheTableAndTouchesNothing) {
  const auto before = testing_support::snapshot(root.path());
  const std::string golden = testing_support::golden(GOLDEN_DIR, "type_list.txt");
  // The first element spells out its type because a range-for cannot deduce the element type from
  // nested braces alone. The other cases show that a chosen type, a format and a path that does
  // not exist leave the list as it is.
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

// The bad name is the last argument of each case, which the expected message relies on. "Rust"
// fails because names are case-sensitive, and an unknown name is an error even next to
// --type-list.
TEST_F(NotesweepTypes, AnUnknownTypeIsAUsageErrorThatListsTheNames) {
  const auto before = testing_support::snapshot(root.path());
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-t", "klingon"},
                                               {"--type=python", "--type", "Rust"},
                                               {"--type-list", "--type="}}) {
    const auto result = run(args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    // Without a '=' find gives npos, and npos + 1 wraps to 0, so "klingon" is taken whole. For
    // "--type=" the '=' is at 6 and substr(7) starts at the end, which is allowed and gives an
    // empty name.
    EXPECT_EQ(result.err, "notesweep: unknown type '" +
                              args.back().substr(args.back().find('=') + 1) +
                              "' (valid: " + notesweep::file_type_names() +
                              ")\nTry 'notesweep --help' for more information.\n");
  }
  EXPECT_EQ(testing_support::snapshot(root.path()), before);
}

TEST_F(NotesweepTypes, EveryTypeIsReadInItsOwnSyntax) {
  // Markers as each language writes them, none in a string; no workspace skips (test_,
  // examples/, target/); a file without extension by its #! line.
  const std::vector<Row> all = {
      {"../src/a.py", "python", 1, "TODO", ": parse"},
      {"../src/a.py", "python", 2, "TODO", "glued"},
      {"../src/a.py", "python", 3, "FIXME", "later"},
      {"../src/q.sql", "sql", 2, "XXX", "index"},
      {"../src/examples/test_demo.py", "python", 1, "TODO", "an example"},
      {"../src/target/gen.py", "python", 1, "TODO", "build output"},
      {"../src/main.rs", "rust", 1, "TODO", "rust"},
      {"../src/main.rs", "rust", 2, "XXX", "not a marker of rust"},
      {"../src/Makefile", "make", 2, "BUG", "tabs"},
      {"../src/page.html", "html", 1, "HACK", ": inline style"},
      {"../run", "shell", 2, "TODO", "no name to go by"},
  };
  // Records come in walk order, whose listing order is the file system's: compare as sets
  // of rows, and the order against the threads below.
  auto sorted = [](std::vector<Row> rows) {
    // Rows are tuples, so they sort by file first, then by type and line; the list is a copy and
    // the caller's order stays.
    std::ranges::sort(rows);
    return rows;
  };
  EXPECT_EQ(sorted(json_rows({"--type", "all"})), sorted(all));
  // Adding all to a named type gives the same rows as all by itself, and a type given twice, as
  // sql is below, does not report its files twice.
  EXPECT_EQ(sorted(json_rows({"-t", "python", "-t", "all"})), sorted(all));
  EXPECT_EQ(sorted(json_rows({"-t", "sql", "--type=python", "-t", "sql"})),
            sorted({all[0], all[1], all[2], all[3], all[4], all[5]}));
  // Compared unsorted, unlike above: the tree does not change between the runs, so another number
  // of jobs has to give the very same order.
  for (const char* jobs : {"2", "0"}) {
    EXPECT_EQ(json_rows({"--type", "all", "-j", jobs}), json_rows({"--type", "all"})) << jobs;
  }
}

// No --output is given here: a JSON report then goes to standard output, which is why the output
// can be parsed whole.
TEST_F(NotesweepTypes, WithoutTypesTheRunIsTheWorkspaceJob) {
  // The seven markers in *.rs and *.md with their skips, records without type or column.
  const json report = json::parse(run({"--format", "json"}).out);
  ASSERT_EQ(report.at("todos").size(), 2u);
  for (const json& todo : report.at("todos")) {
    EXPECT_FALSE(todo.contains("file_type"));
    EXPECT_FALSE(todo.contains("column"));
  }
}

TEST_F(NotesweepTypes, GlobsTypeNotTypeAddAndDepthChooseTheFiles) {
  // Collapses the rows to file names, so the three markers of a.py count once. A file that was
  // read but held no marker does not show up.
  auto files = [&](std::vector<std::string> args) {
    std::set<std::string> out;
    for (const Row& row : json_rows(std::move(args))) out.insert(std::get<0>(row));
    return out;
  };
  using Files = std::set<std::string>;
  // Globs alone choose files too: one without "!" selects, one with "!" takes away, here the whole
  // target directory.
  EXPECT_EQ(files({"-g", "*.py", "-g", "!target/"}),
            (Files{"../src/a.py", "../src/examples/test_demo.py"}));
  // "py" is accepted as another name of python, and a glob narrows what the type chose.
  EXPECT_EQ(files({"-t", "py", "-g", "!a.py"}),
            (Files{"../src/examples/test_demo.py", "../src/target/gen.py"}));
  // Excluding types without choosing one leaves the files of the remaining types. The file run
  // goes out with sh through its #! line, and notes.txt stays out because no type claims it.
  EXPECT_EQ(files({"-T", "python", "-T", "sh", "-T", "rs", "-T", "make"}),
            (Files{"../src/q.sql", "../src/page.html"}));
  // Adding a glob to an existing type widens it: py keeps *.py and gains notes.txt, whose "#"
  // comment is then read in Python's syntax.
  EXPECT_EQ(
      files({"--type-add", "py:*.txt", "-t", "sql", "-t", "py", "-g", "!target"}),
      (Files{"../src/q.sql", "../src/a.py", "../src/examples/test_demo.py", "../src/notes.txt"}));
  // A new name holds its own globs only: not python's *.pyi, not shell's #! lines.
  EXPECT_EQ(files({"--type-add", "p:*.py", "-t", "p", "-g", "!target"}),
            (Files{"../src/a.py", "../src/examples/test_demo.py"}));
  EXPECT_EQ(files({"--type-add", "s:*.sh", "-t", "s"}), Files{});
  EXPECT_EQ(files({"--type-add", "web:include:html,sql", "-t", "web"}),
            (Files{"../src/q.sql", "../src/page.html"}));
  // Depth counts from the scanned directory: ../run is at 1, ../src/a.py at 2 and
  // ../src/examples/test_demo.py at 3, so the last is missing from the second set.
  EXPECT_EQ(files({"-t", "all", "--max-depth", "1"}), Files{"../run"});
  EXPECT_EQ(files({"-t", "all", "--max-depth", "2"}),
            (Files{"../run", "../src/a.py", "../src/q.sql", "../src/main.rs", "../src/Makefile",
                   "../src/page.html"}));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--type-add", "x"},
                                               {"--type-add", "x:*.nothing"},
                                               {"--max-depth", "-1"},
                                               {"-T", "all"},
                                               {"-T", "nope"}}) {
    // The message reads two arguments, so a case added above needs at least two.
    EXPECT_EQ(run(args).status, 2) << args[0] << " " << args[1];
  }
}

TEST_F(NotesweepTypes, EveryFormatGivesTheColumn) {
  // The marker starts after ten characters, at column 11 in code points. The é takes two bytes in
  // UTF-8, which makes it column 12 in bytes. The formats differ in which of the two they give:
  // json, markdown and line use 12, sarif and github use 11.
  write_file(root / "src/col.c", "int é; /* TODO(#7): wide */\n");
  const std::vector<std::string> typed = {"-t", "c", "--output", "-"};
  auto with = [&](std::string_view format) {
    std::vector<std::string> args = typed;
    args.insert(args.end(), {"--format", std::string(format)});
    return run(args).out;
  };
  EXPECT_EQ(json::parse(with("json")).at("todos").at(0).at("column"), 12);
  const json sarif = json::parse(with("sarif")).at("runs").at(0);
  EXPECT_EQ(sarif.at("columnKind"), "unicodeCodePoints");
  // The whole region is compared, so an added member, such as an end column, would fail here.
  EXPECT_EQ(sarif.at("results").at(0).at("locations").at(0).at("physicalLocation").at("region"),
            json({{"startLine", 1}, {"startColumn", 11}}));
  EXPECT_TRUE(with("github").contains(",line=1,col=11,title=TODO::"));
  EXPECT_EQ(with("line"), testing_support::golden(GOLDEN_DIR, "line_format.txt"));
  EXPECT_TRUE(with("markdown").contains("### TODO: ../src/col.c:1:12\n"));
  std::vector<std::string> colored = typed;
  // Output is captured here, so colour has to be forced. The path is magenta, the line and column
  // are green and the marker word is bold red; the separators stay plain.
  colored.insert(colored.end(), {"--format=line", "--color=always"});
  EXPECT_EQ(run(colored).out,
            "\x1b[35m../src/col.c\x1b[0m:\x1b[32m1\x1b[0m:\x1b[32m12\x1b[0m: note: "
            "\x1b[1;31mTODO\x1b[0m(#7): wide\n");
}

TEST_F(NotesweepTypes, ANamedFileIsReadInItsTypesSyntaxOrInRusts) {
  // Chosen or not, a named file's type is the one its name gives; a name no type claims is
  // read as Rust. Without --type a named file is read as a plain run reads it.
  // (Report order: BUG is of high priority.)
  EXPECT_EQ(json_rows({"-t", "python", "../src/q.sql", "../run", "../src/notes.txt"}),
            (std::vector<Row>{{"../src/q.sql", "sql", 2, "XXX", "index"},
                              {"../run", "shell", 2, "TODO", "no name to go by"}}));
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
  // The artifacts follow the walk order, so this copy is sorted before comparing; the indexes
  // below are looked up in the log's own unsorted array.
  std::ranges::sort(artifacts);
  EXPECT_EQ(artifacts, (std::vector<std::pair<std::string, std::string>>{
                           {"src/a.py", "python"},
                           {"src/examples/test_demo.py", "python"},
                           {"src/q.sql", "sql"},
                           {"src/target/gen.py", "python"}}));
  // Six results over four artifacts: a.py holds three markers and the other files one each, so the
  // list names a file once however many results it has.
  ASSERT_EQ(run_log.at("results").size(), 6u);
  for (const json& r : run_log.at("results")) {
    const json& location = r.at("locations").at(0).at("physicalLocation").at("artifactLocation");
    // Following the index has to lead to the same location that the result spells out; at() throws
    // if the index is past the end.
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
