/*
 * Turns the values of the typed run's options into fields of ScanOptions and returns a message for
 * the first wrong value it meets. The --type-add definitions are read first into a table of names,
 * since --type, --type-not and later definitions look names up there. The chosen rows less the
 * dropped ones become scan.file_types, and --glob values become lines appended to scan.excludes.
 * An error can return after scan has been partly filled.
 */
#include "cli/type_options.hpp"

#include <algorithm>
#include <charconv>
#include <map>

#include "scan/file_types.hpp"

namespace notesweep {

namespace {

using Rows = std::vector<std::uint8_t>;

// "*.{html,css}" as "*.html *.css": one pair of braces, as a shell would expand it.
std::string expand_braces(std::string_view glob) {
  // Text without a pair of braces comes back as it is. Each turn joins the text before the brace,
  // one item and the text after it: a{b,c}d gives "abd acd", which for_each_word later splits.
  const std::size_t open = glob.find('{');
  const std::size_t close = glob.find('}', open);
  if (open == std::string_view::npos || close == std::string_view::npos) return std::string(glob);
  std::string out;
  std::string_view inner = glob.substr(open + 1, close - open - 1);
  while (true) {
    const std::size_t comma = inner.find(',');
    if (!out.empty()) out.push_back(' ');
    out.append(glob.substr(0, open)).append(inner.substr(0, comma)).append(glob.substr(close + 1));
    if (comma == std::string_view::npos) break;
    inner.remove_prefix(comma + 1);
  }
  return out;
}

// The row whose syntax reads the files of a glob no row of that name holds: the row that
// claims a name the glob matches.
std::optional<std::uint8_t> row_reading(std::string_view glob) {
  // A glob is tested through a made-up name that it matches: *.css asks for x.css, and NAME.* asks
  // for NAME.x.
  if (glob.starts_with("*.")) return file_type_of("x" + std::string(glob.substr(1)));
  if (glob.ends_with(".*")) return file_type_of(std::string(glob.substr(0, glob.size() - 1)) + "x");
  return file_type_of(glob);
}

std::string quoted(std::string_view text) { return common::cli::quoted(text); }

// For a new name add_type makes an entry in both maps, even where one stays empty, so rows_of
// knows the name from either.
struct TypeNames {
  std::map<std::string, Rows, std::less<>> added;        // names --type-add makes of types
  std::map<std::string, AddedGlobs, std::less<>> globs;  // and of globs

  // The rows a --type or --type-not value names, or an error's message; with `chosen`, the
  // globs a new name holds go there too.
  std::optional<std::string> rows_of(std::string_view name, Rows& rows,
                                     AddedGlobs* chosen = nullptr) const {
    if (name == kAllTypes) {
      for (std::size_t row = 0; row < kFileTypeCount; ++row) {
        rows.push_back(static_cast<std::uint8_t>(row));
      }
    } else if (auto row = file_type_named(name)) {
      rows.push_back(*row);
    } else if (added.contains(name) || globs.contains(name)) {
      if (auto it = added.find(name); it != added.end()) {
        rows.insert(rows.end(), it->second.begin(), it->second.end());
      }
      if (auto it = globs.find(name); it != globs.end() && chosen != nullptr) {
        chosen->insert(chosen->end(), it->second.begin(), it->second.end());
      }
    } else {
      return "unknown type " + quoted(name) + " (valid: " + file_type_names() + ")";
    }
    return std::nullopt;
  }
};

// One --type-add value, NAME:GLOB or NAME:include:A,B.
std::optional<std::string> add_type(std::string_view spec, TypeNames& names, ScanOptions& scan) {
  const std::size_t colon = spec.find(':');
  const std::string_view name = spec.substr(0, colon);
  if (colon == std::string_view::npos || name.empty() || colon + 1 == spec.size() ||
      name == kAllTypes) {
    return "invalid type definition " + quoted(spec) + " (NAME:GLOB or NAME:include:TYPE,...)";
  }
  std::string_view rest = spec.substr(colon + 1);
  Rows rows;
  AddedGlobs alone;
  if (rest.starts_with("include:")) {
    rest.remove_prefix(8);
    while (true) {
      const std::size_t comma = rest.find(',');
      if (auto error = names.rows_of(rest.substr(0, comma), rows)) return error;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  } else {
    const std::string globs = expand_braces(rest);
    std::optional<std::uint8_t> own = file_type_named(name);
    bool valid = true;
    // The callback cannot end the loop, so valid stays false once a glob fails and the remaining
    // ones add nothing.
    for_each_word(globs, [&](std::string_view glob) {
      valid = valid && detail::is_valid_glob(glob);
      // A glob added to a built-in type is read with that type's syntax whatever its ending; for a
      // new name the syntax comes from the glob itself.
      const std::optional<std::uint8_t> row = own ? own : row_reading(glob);
      if (!valid || !row) {
        valid = false;
        return;
      }
      // Globs of a built-in type reach scan at once; those of a new name wait in names until
      // --type chooses it.
      if (own) {
        scan.added_globs.push_back({*row, std::string(glob)});
      } else {
        alone.push_back({*row, std::string(glob), true});
      }
    });
    if (!valid) {
      return "no comment syntax for " + quoted(rest) +
             " (a GLOB is *.EXT, NAME.* or a file name of a type --type-list shows)";
    }
  }
  if (!file_type_named(name)) {
    Rows& into = names.added[std::string(name)];
    into.insert(into.end(), rows.begin(), rows.end());
    AddedGlobs& globs = names.globs[std::string(name)];
    globs.insert(globs.end(), alone.begin(), alone.end());
  }
  return std::nullopt;
}

// The --glob values as lines of the ignore rules, after --exclude's: the last that matches
// decides, and where any includes, what none includes is passed over (but directories).
void add_globs(const std::vector<std::string_view>& globs, ScanOptions& scan) {
  if (std::ranges::any_of(globs, [](std::string_view g) { return !g.starts_with('!'); })) {
    scan.excludes.emplace_back("*");
    scan.excludes.emplace_back("!*/");
  }
  for (std::string_view glob : globs) {
    const bool excludes = glob.starts_with('!');
    // A leading ! means the opposite in ignore rules. It is taken off before the braces are
    // expanded, so that each resulting glob gets its own sign.
    const std::string each = expand_braces(excludes ? glob.substr(1) : glob);
    for_each_word(each, [&](std::string_view one) {
      scan.excludes.push_back(excludes ? std::string(one) : "!" + std::string(one));
    });
  }
}

}  // namespace

std::optional<std::size_t> parse_count(std::string_view text) {
  std::size_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes no blank or sign for an unsigned value; 12x stops short of end and a number
  // too large for size_t sets ec, so both give nothing.
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<std::string> parse_type_options(const common::cli::Arguments& args,
                                              ScanOptions& scan) {
  TypeNames names;
  for (std::string_view spec : args.values("type-add")) {
    if (auto error = add_type(spec, names, scan)) return error;
  }
  Rows rows;
  AddedGlobs alone;  // the globs of new names --type chooses
  for (std::string_view name : args.values("type")) {
    if (auto error = names.rows_of(name, rows, &alone)) return error;
  }
  Rows dropped;
  for (std::string_view name : args.values("type-not")) {
    if (auto error = names.rows_of(name, dropped)) return error;
  }
  const std::vector<std::string_view> globs = args.values("glob");
  scan.ignore_case = args.has("ignore-case");
  if (auto depth = args.value("max-depth")) {
    scan.max_depth = parse_count(*depth);
    if (!scan.max_depth) return "invalid depth " + quoted(*depth);
  }
  const bool typed = !rows.empty() || !alone.empty() || !dropped.empty() || !globs.empty() ||
                     scan.ignore_case || scan.max_depth.has_value();
  // Without a chosen type the run starts from every row; a --type that names only globs fills
  // alone instead, and rows stays empty.
  if (typed && rows.empty() && alone.empty()) (void)names.rows_of(kAllTypes, rows);
  // A chosen glob goes as well where --type-not names the type whose syntax reads it, so this has
  // to come before the insertion into scan.
  std::erase_if(alone, [&](const AddedGlob& glob) {
    return std::ranges::find(dropped, glob.row) != dropped.end();
  });
  scan.added_globs.insert(scan.added_globs.end(), alone.begin(), alone.end());
  std::erase_if(rows,
                [&](std::uint8_t row) { return std::ranges::find(dropped, row) != dropped.end(); });
  // unique removes only equal neighbours, so the sort comes first: rows 5, 2, 5 become 2, 5.
  std::ranges::sort(rows);
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (typed && rows.empty() && alone.empty()) return "every type is passed over by --type-not";
  scan.file_types = std::move(rows);
  // The lines are appended, so they come after --exclude's only if scan.excludes already holds
  // those at the call.
  add_globs(globs, scan);
  return std::nullopt;
}

}  // namespace notesweep
