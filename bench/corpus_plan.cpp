// Where the files of a generated tree go: crates, module folders, build output, version
// control data and the paths that probe the walk's rules.

#include "corpus_plan.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.hpp"
#include "corpus_polyglot.hpp"
#include "corpus_words.hpp"
#include "scan/file_types.hpp"

namespace bench {

namespace {

// Joins one word, or in two cases of five two words with an underscore, to the extension. Names
// repeat often, and nothing here prevents that: Plan::add makes a repeated path unique by a number
// before its last dot, so a second a/foo.rs.bak becomes a/foo.rs_2.bak.
std::string word_name(Rng& r, std::string_view ext) {
  std::string name(r.pick(kWords));
  // Appended in place: g++ 12 warns falsely (-Wrestrict) on a temporary "_" + word here.
  if (r.chance(2, 5)) name.append("_").append(r.pick(kWords));
  return name.append(ext);
}

}  // namespace

// Lays down a fixed skeleton first, then sources up to a computed size, then big tables, then one
// file per unit of each share, so that the total comes to `files`. Every choice draws from the one
// generator, so a draw added, removed or moved changes the paths planned after it.
Plan plan_tree(std::uint64_t files, std::uint64_t seed) {
  Rng r(mix(seed, "plan"));
  Plan plan;
  std::vector<std::string_view> crates(std::begin(kCrates), std::end(kCrates));
  // One crate per 700 files, at least 3 because the skeleton names three, at most the whole list:
  // 1000 files give 1, raised to 3.
  const std::size_t crate_count =
      std::max<std::size_t>(3, std::min<std::size_t>(crates.size(), files / 700));
  crates.resize(crate_count);
  const std::string c0(crates[0]), c1(crates[1]), c2(crates[2]);

  const std::pair<std::string, Kind> skeleton[] = {
      {"Cargo.toml", Kind::Toml},
      {"Cargo.lock", Kind::Toml},
      {"README.md", Kind::Markdown},
      {"CHANGELOG.md", Kind::Markdown},
      {".gitignore", Kind::Text},
      {".github/workflows/ci.yml", Kind::Text},
      {".github/ISSUE_TEMPLATE/bug_report.md", Kind::Markdown},
      {"tools/Cargo.toml", Kind::Toml},
      {"tools/src/main.rs", Kind::Rust},
      {"tools/TODO_RESOLUTION_REPORT.md", Kind::Markdown},  // a stale report: excluded
      {"docs/FRONTEND_CODEGEN.md", Kind::Markdown},
      {"docs/TODO_LIST.md", Kind::Markdown},
      {"docs/architecture.md", Kind::Markdown},
      {"docs/legacy_notes.md", Kind::InvalidUtf8},
      {".git/HEAD", Kind::Text},
      {".git/config", Kind::Text},
      {".git/index", Kind::Binary},
      {".git/hooks/pre-commit.sample", Kind::Shell},
      {".git/rr-cache/3f1a9c/preimage.rs", Kind::Rust},
      {".git/worktrees/old/notes.md", Kind::Markdown},
      {c0 + "/src/latest_state.rs", Kind::Rust},  // "latest_" holds "test_"
      {c0 + "/src/examples.rs", Kind::Rust},      // read: the fragment needs its slash
      {c0 + "/src/lib.RS", Kind::Rust},
      {c0 + "/docs/notes.MD", Kind::Markdown},
      {c0 + "/src/archive.tar.rs", Kind::Rust},
      {c0 + "/src/parser.rs.orig", Kind::Rust},
      {c0 + "/src/empty.rs", Kind::Empty},
      {c1 + "/src/serial/legacy_cp1252.rs", Kind::InvalidUtf8},
      {c2 + "/src/target/x86_64.rs", Kind::Rust},  // a module folder named target: skipped
      {c2 + "/src/targets/aarch64.rs", Kind::Rust},
      {c2 + "/src/Target/mod.rs", Kind::Rust},
      {c2 + "/native/stub.c", Kind::Rust},
  };
  for (const auto& [rel, kind] : skeleton) plan.add(rel, kind);
  for (std::string_view c : crates) {
    plan.add(std::string(c) + "/Cargo.toml", Kind::Toml);
    plan.add(std::string(c) + "/README.md", Kind::Markdown);
    plan.add(std::string(c) + "/src/lib.rs", Kind::Rust);
  }
  // With three crates the fixed part is 32 + 3 * 3 = 41 paths, so a request for 20 files gets 41.
  // Going on would make the unsigned subtraction for `remaining` wrap around.
  if (plan.size() > files) return plan;

  // Crates of different sizes: weights 1 to 8.
  std::vector<std::uint64_t> weights;
  std::uint64_t weight_sum = 0;
  for (std::size_t i = 0; i < crates.size(); ++i) {
    weights.push_back(r.between(1, 8));
    weight_sum += weights.back();
  }
  // Walks the weights until the draw falls inside one. With weights 3, 1, 5 a draw of 3 is not
  // below 3, becomes 0, and selects index 1. The loop needs no bound because the draw is below the
  // sum of the weights.
  auto pick_crate = [&]() -> std::size_t {
    std::uint64_t k = r.below(weight_sum);
    for (std::size_t i = 0;; ++i) {
      if (k < weights[i]) return i;
      k -= weights[i];
    }
  };
  std::vector<std::vector<std::string>> modules(crates.size(), std::vector<std::string>{"src"});
  // Returns a module folder of crate `c`, relative to the crate. With `may_grow` it may open a new
  // folder, which also adds a mod.rs to the plan, so the caller must have room for two files. A
  // crate grows at each such call until it has three folders, then in 9 of 100 calls; a name
  // already taken falls through to an existing folder.
  auto module_dir = [&](std::size_t c, bool may_grow) -> std::string {
    auto& dirs = modules[c];
    if (may_grow && (dirs.size() < 3 || r.chance(9, 100))) {
      std::vector<std::string> shallow;
      for (const auto& d : dirs) {
        // Only folders with fewer than four slashes can be parents, which bounds the depth. "src"
        // has none, so `shallow` is never empty.
        if (std::count(d.begin(), d.end(), '/') < 4) shallow.push_back(d);
      }
      std::string d = shallow[r.below(shallow.size())] + "/" + std::string(r.pick(kWords));
      if (std::find(dirs.begin(), dirs.end(), d) == dirs.end()) {
        dirs.push_back(d);
        plan.add(std::string(crates[c]) + "/" + d + "/mod.rs", Kind::SmallRust);
        return d;
      }
    }
    return dirs[r.below(dirs.size())];
  };

  // Shares, in thousandths, of what the skeleton leaves; plain sources take the rest.
  const std::uint64_t remaining = files - plan.size();
  struct Share {
    const char* what;
    std::uint64_t per_mille;
  };
  const Share shares[] = {{"tests", 10},  {"test_named", 12},   {"example", 15},
                          {"bench", 4},   {"md", 67},           {"other", 52},
                          {"target", 40}, {"crate_target", 10}, {"git", 3}};
  std::uint64_t counted = 0;
  std::vector<std::uint64_t> counts;
  for (const Share& s : shares) {
    // Rounds down, and what is lost goes to the plain sources. The shares add up to 213
    // thousandths: of 10000 remaining files 2130 are counted here, 2 become big tables and 7868
    // are left for sources.
    counts.push_back(remaining * s.per_mille / 1000);
    counted += counts.back();
  }
  const std::uint64_t big_tables = remaining > 5000 ? remaining / 5000 : 0;
  // A size of the whole plan, skeleton included, not a number of sources to add.
  const std::uint64_t sources_end = files - counted - big_tables;
  while (plan.size() < sources_end) {
    std::size_t c = pick_crate();
    // Growth is refused when a single place is left, since the mod.rs and the source together
    // would pass `sources_end` by one.
    std::string d = module_dir(c, plan.size() + 1 < sources_end);
    plan.add(std::string(crates[c]) + "/" + d + "/" + word_name(r, ".rs"),
             r.chance(4, 100) ? Kind::SmallRust : Kind::Rust);
  }
  for (std::uint64_t i = 0; i < big_tables; ++i) {
    plan.add(std::string(crates[pick_crate()]) + "/src/generated/" + std::string(r.pick(kWords)) +
                 "_table.rs",
             Kind::BigTable);
  }
  static constexpr std::string_view kTargetDirs[] = {"target/debug/build", "target/debug/deps",
                                                     "target/release/deps", "target/doc/src"};
  for (std::size_t s = 0; s < std::size(shares); ++s) {
    std::string_view what = shares[s].what;
    // Each pass must add exactly one file, or the total is off; that is why module_dir is called
    // below without leave to grow.
    for (std::uint64_t i = 0; i < counts[s]; ++i) {
      std::size_t c = pick_crate();
      std::string crate(crates[c]);
      if (what == "tests") {
        plan.add(crate + "/tests/" + word_name(r, ".rs"), Kind::Rust);
      } else if (what == "test_named") {
        std::string d = r.chance(7, 10) ? crate + "/tests" : crate + "/" + module_dir(c, false);
        plan.add(d + "/test_" + word_name(r, ".rs"), Kind::Rust);
      } else if (what == "example") {
        plan.add(crate + "/examples/" + word_name(r, ".rs"), Kind::Rust);
      } else if (what == "bench") {
        plan.add(crate + "/benches/" + word_name(r, ".rs"), Kind::Rust);
      } else if (what == "md") {
        std::string d = r.chance(1, 2) ? crate + "/docs" : crate + "/" + module_dir(c, false);
        // Overrides the folder chosen above, so about 40% go to the crate's docs, 40% beside its
        // modules and 20% under the top-level docs.
        if (r.chance(1, 5)) d = "docs/" + std::string(r.pick(kWords));
        plan.add(d + "/" + word_name(r, ".md"), Kind::Markdown);
      } else if (what == "other") {
        static constexpr std::pair<std::string_view, Kind> kOthers[] = {
            {".toml", Kind::Toml}, {".json", Kind::Text},  {".yml", Kind::Text},
            {".py", Kind::Shell},  {".sh", Kind::Shell},   {".txt", Kind::Text},
            {".c", Kind::Rust},    {".png", Kind::Binary}, {".rs.bak", Kind::Rust}};
        const auto& [ext, kind] = r.pick(kOthers);
        std::string d = r.chance(1, 2) ? crate + "/scripts" : crate + "/" + module_dir(c, false);
        plan.add(d + "/" + word_name(r, ext), kind);
      } else if (what == "target") {
        std::string_view base = r.pick(kTargetDirs);
        // Holds 16 hex digits and the terminator.
        char hash[20];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(r.next()));
        if (base.ends_with("build")) {
          plan.add(std::string(base) + "/" + crate + "-" + hash + "/out/" + word_name(r, ".rs"),
                   Kind::Rust);
        } else if (base.ends_with("src")) {
          plan.add(std::string(base) + "/" + word_name(r, ".rs"), Kind::Rust);
        } else {
          plan.add(std::string(base) + "/lib" + crate + "-" + hash + ".rlib", Kind::Binary);
        }
      } else if (what == "crate_target") {
        plan.add(crate + "/target/debug/build/out/" + word_name(r, ".rs"), Kind::Rust);
      } else {
        char hash[44];
        std::snprintf(hash, sizeof hash, "%016llx%016llx",
                      static_cast<unsigned long long>(r.next()),
                      static_cast<unsigned long long>(r.next()));
        // The first two digits name the folder and the other 30 the file, like the fan-out of
        // git's loose objects.
        plan.add(".git/objects/" + std::string(hash, 2) + "/" + std::string(hash + 2),
                 Kind::Binary);
      }
    }
  }
  return plan;
}

// Renames files of the plain plan one for one, so the number of files stays the same. The types
// come from a generator with its own salt, which leaves the draws of plan_tree untouched.
Plan plan_polyglot_tree(std::uint64_t files, std::uint64_t seed) {
  Plan rust = plan_tree(files, seed);
  Rng r(mix(seed, "polyglot"));
  Plan plan;
  for (Planned& file : rust.files()) {
    // Both tests matter: the kind keeps mod.rs files and big tables as they are, and the suffix
    // keeps out Rust content under names such as stub.c or lib.RS, because polyglot_name cuts off
    // exactly three characters. No type is drawn for a file that fails either test.
    const std::uint8_t type = file.kind == Kind::Rust && file.rel.ends_with(".rs")
                                  ? polyglot_type(r)
                                  : notesweep::kRustType;
    if (type == notesweep::kRustType) {
      plan.add(std::move(file.rel), file.kind);
    } else {
      // Goes through a fresh Plan because the new extension can produce a path that is already
      // taken, which then gets a number.
      plan.add(polyglot_name(r, file.rel, type), Kind::Polyglot, type);
    }
  }
  return plan;
}

}  // namespace bench
