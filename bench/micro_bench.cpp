// The hot paths one at a time, on inputs held in memory.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "baseline/compare.hpp"
#include "buildmend.hpp"
#include "cli/resolver.hpp"
#include "common/repair_files.hpp"
#include "common/text.hpp"
#include "corpus.hpp"
#include "corpus_polyglot.hpp"
#include "ignore/ignore_rules.hpp"
#include "report/formats.hpp"
#include "scan/comment_lexer.hpp"
#include "scan/file_types.hpp"

namespace {

const std::string& rust_text() {
  static const std::string text = [] {
    bench::Rng rng(bench::mix(7, "micro-rust"));
    return bench::rust_source(rng, 16 << 20, 100);
  }();
  return text;
}

// A text of about `bytes` that ends at a line end: small ones stay in the cache, as the
// walk's files of some kilobytes do right after their read.
std::string_view rust_prefix(std::size_t bytes) {
  const std::string& text = rust_text();
  return std::string_view(text).substr(0, text.find('\n', bytes) + 1);
}

// Chinese prose: every character three bytes long, the validator's slow path.
const std::string& cjk_text() {
  static const std::string text = [] {
    std::string t;
    while (t.size() < (16u << 20))
      t += "扫描标记，分配专门资源解决。性能优化：减少拷贝和重复计算。\n";
    return t;
  }();
  return text;
}

void BM_ScanText(benchmark::State& state) {
  const std::string_view text = rust_prefix(static_cast<std::size_t>(state.range(0)));
  const std::string path = "../vm-core/src/lib.rs";
  notesweep::Records records;
  for (auto _ : state) {
    records.clear();
    notesweep::scan_text(text, path, records);
    benchmark::DoNotOptimize(records.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["records"] = static_cast<double>(records.size());
}
BENCHMARK(BM_ScanText)->Arg(16 << 10)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);

// A type's table through the sieve, on Rust-like text in that type's syntax: rust is the
// plain scan's work through a table, the others one to three groups of the sieve.
void BM_ScanTable(benchmark::State& state, std::string_view type_name) {
  const std::uint8_t type = *notesweep::file_type_named(type_name);
  bench::Rng rng(bench::mix(7, "micro-rust"));
  const std::string text = bench::polyglot_source(rng, 16 << 20, 100, type);
  const notesweep::MarkerTable table = notesweep::marker_table_for(type);
  const notesweep::MarkerSieve sieve(table);
  const std::string path = "../vm-core/src/lib.x";
  notesweep::Records records;
  for (auto _ : state) {
    records.clear();
    notesweep::scan_text(text, path, sieve, records);
    benchmark::DoNotOptimize(records.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["records"] = static_cast<double>(records.size());
}
BENCHMARK_CAPTURE(BM_ScanTable, rust, "rust")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanTable, python, "python")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanTable, sql, "sql")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanTable, html, "html")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanTable, asm, "asm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanTable, batch, "batch")->Unit(benchmark::kMillisecond);

// The typed run's lexer on the same text: the word search over every byte, the lexer up to
// the last word's line. Beside BM_ScanTable it gives the cost of reading comments as each
// language writes them.
void BM_ScanComments(benchmark::State& state, std::string_view type_name) {
  const std::uint8_t type = *notesweep::file_type_named(type_name);
  bench::Rng rng(bench::mix(7, "micro-rust"));
  const std::string text = bench::polyglot_source(rng, 16 << 20, 100, type);
  const notesweep::MarkerWords words({}, false);
  const std::string path = "../vm-core/src/lib.x";
  notesweep::Records records;
  for (auto _ : state) {
    records.clear();
    notesweep::scan_comments(text, path, *notesweep::kFileTypes[type].syntax, type, words, records);
    benchmark::DoNotOptimize(records.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["records"] = static_cast<double>(records.size());
}
// The word search alone, which runs over every byte of a typed run's files.
void BM_MarkerWords(benchmark::State& state) {
  bench::Rng rng(bench::mix(7, "micro-rust"));
  const std::string text = bench::polyglot_source(rng, 16 << 20, 100, 0);
  const notesweep::MarkerWords words({}, state.range(0) != 0);
  std::vector<std::pair<std::size_t, std::uint8_t>> hits;
  for (auto _ : state) {
    hits.clear();
    words.find(text, hits);
    benchmark::DoNotOptimize(hits.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["hits"] = static_cast<double>(hits.size());
}
BENCHMARK(BM_MarkerWords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_ScanComments, rust, "rust")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanComments, python, "python")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanComments, shell, "shell")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanComments, js, "js")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanComments, html, "html")->Unit(benchmark::kMillisecond);

// As the walk handles each file: copied into the one buffer, as the read does, validated
// and scanned; with state.range(0) == 0 only copied, the floor of the other two.
void BM_ScanFiles(benchmark::State& state) {
  const std::string& text = rust_text();
  std::vector<std::string_view> files;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = text.find('\n', at + 10000);
    const std::size_t end = lf == std::string::npos ? text.size() : lf + 1;
    files.push_back(std::string_view(text).substr(at, end - at));
    at = end;
  }
  const bool scan = state.range(0) != 0;
  const std::string path = "../vm-core/src/lib.rs";
  std::string buffer;
  notesweep::Records records;
  for (auto _ : state) {
    records.clear();
    for (std::string_view file : files) {
      buffer.assign(file);
      if (scan && common::is_valid_utf8(buffer)) notesweep::scan_text(buffer, path, records);
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScanFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RewriteText(benchmark::State& state) {
  static const std::string text = bench::big_file_text(1, 200'000'000, nullptr);
  const common::LinePass& repair = std::get<common::LinePass>(
      common::find_repair(buildmend::kTool.repairs, "src/debugger/symbol_table.rs")->change);
  std::string out;
  for (auto _ : state) {
    out.clear();
    common::rewrite_text(text, repair, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RewriteText)->Unit(benchmark::kMillisecond);

void BM_ValidUtf8(benchmark::State& state, const std::string& (*input)()) {
  const std::string& text = input();
  for (auto _ : state) benchmark::DoNotOptimize(common::is_valid_utf8(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK_CAPTURE(BM_ValidUtf8, rust_source, rust_text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ValidUtf8, chinese_prose, cjk_text)->Unit(benchmark::kMillisecond);

// Records as a scan of many crates gives them: every type, priorities and categories mixed.
notesweep::Records sample_todos(std::uint64_t count) {
  static constexpr std::string_view kTypes[] = {"TODO", "FIXME", "XXX", "HACK", "BUG"};
  static constexpr std::string_view kContents[] = {
      ": implement the fast path",
      ": security: validate the index",
      " optimize this loop",
      ": add a test for overflow",
      "(dev): refactor into a module",
      ": critical: the counter can overflow",
      ": 实现缓存",
      "",
  };
  notesweep::Records todos;
  bench::Rng rng(3);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::string path =
        "../vm-crate-" + std::to_string(i % 28) + "/src/module_" + std::to_string(i % 997) + ".rs";
    todos.begin_file(path);
    const std::uint64_t line = rng.between(1, 5000);
    const std::string_view content = rng.pick(kContents);
    todos.add(line, content, rng.pick(kTypes));
  }
  return todos;
}

void BM_RenderReport(benchmark::State& state) {
  notesweep::Records todos = sample_todos(100'000);
  notesweep::TodoResolver resolver;
  resolver.set_todos(std::move(todos));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string report = resolver.generate_report();
    bytes = report.size();
    benchmark::DoNotOptimize(report.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["report_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_RenderReport)->Unit(benchmark::kMillisecond);

const notesweep::RenderContext kContext{"..", "/work/tree", "1.0"};

// A baseline of the make-corpus tree's size (16,241 markers), read from its text: JSON for
// state.range(0) == 0, SARIF otherwise.
void BM_ReadBaseline(benchmark::State& state) {
  const notesweep::Records todos = sample_todos(16'241);
  const notesweep::ReportModel model = notesweep::build_model(todos.list());
  const std::string text = state.range(0) == 0 ? notesweep::render_json(model)
                                               : notesweep::render_sarif(model, kContext);
  std::string reason;
  for (auto _ : state) {
    auto baseline = notesweep::parse_baseline(text, reason);
    if (!baseline) state.SkipWithError(reason.c_str());
    benchmark::DoNotOptimize(baseline);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The matching of a run's markers with a baseline of the same tree; the model's building is
// timed apart, so the difference of the two is the comparison.
void BM_CompareWithBaseline(benchmark::State& state) {
  const notesweep::Records todos = sample_todos(16'241);
  std::string reason;
  const auto baseline = notesweep::parse_baseline(
      notesweep::render_sarif(notesweep::build_model(todos.list()), kContext), reason);
  const bool compare = state.range(0) != 0;
  for (auto _ : state) {
    notesweep::ReportModel model = notesweep::build_model(todos.list());
    if (compare) notesweep::compare_with_baseline(model, *baseline, kContext);
    benchmark::DoNotOptimize(model.items.data());
  }
}
BENCHMARK(BM_CompareWithBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The glob matcher of --exclude and .gitignore: the patterns ignore files are made of, and
// those whose stars explode when each way is tried in turn (`*a*a*a*a*b` against 203 bytes
// took 19 s, `**/**/**/x` on a path 1,000 levels deep minutes); here each costs at most the
// pattern's length times the path's.
void BM_GlobMatches(benchmark::State& state, std::string pattern, std::string path) {
  for (auto _ : state) benchmark::DoNotOptimize(notesweep::glob_matches(pattern, path));
}

std::string levels(int count, std::string_view last) {
  std::string path;
  for (int level = 0; level < count; ++level) path += "d/";
  return path.append(last);
}

BENCHMARK_CAPTURE(BM_GlobMatches, extension, std::string("*.rs"),
                  std::string("enhanced_breakpoints.rs"));
BENCHMARK_CAPTURE(BM_GlobMatches, any_depth, std::string("**/gen/**"),
                  std::string("vm-core/src/gen/decoder/x.rs"));
BENCHMARK_CAPTURE(BM_GlobMatches, five_stars, std::string("*a*a*a*a*b"), std::string(203, 'a'));
BENCHMARK_CAPTURE(BM_GlobMatches, thirteen_stars, std::string("*a*a*a*a*a*a*a*a*a*a*a*a*b"),
                  std::string(203, 'a'));
BENCHMARK_CAPTURE(BM_GlobMatches, double_stars_1000_levels, std::string("**/**/**/x"),
                  levels(1000, "y"));

BENCHMARK_MAIN();
