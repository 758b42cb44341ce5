// The polyglot tree: the workspace-shaped tree with most of its Rust sources turned into
// sources of the other file types, each with its type's comment syntax, and the reference
// of what a walk with every type reads and finds there.

#include "corpus_polyglot.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.hpp"
#include "scan/file_types.hpp"

namespace bench {

namespace {

std::string_view first_word(std::string_view list) { return list.substr(0, list.find(' ')); }

// The extensions a type claims with "*.EXT".
std::vector<std::string_view> extensions_of(const notesweep::FileTypeRow& row) {
  std::vector<std::string_view> out;
  notesweep::for_each_word(row.globs, [&](std::string_view glob) {
    if (glob.starts_with("*.")) out.push_back(glob.substr(2));
  });
  return out;
}

}  // namespace

std::string polyglot_source(Rng& rng, std::size_t bytes, unsigned density_percent,
                            std::uint8_t type) {
  const std::string rust = rust_source(rng, bytes, density_percent);
  const notesweep::FileTypeRow& row = notesweep::kFileTypes[type];
  const std::string_view leader = first_word(row.leaders);
  const std::string_view opener = first_word(row.openers);
  const std::string_view line = leader.empty() ? opener : leader;
  const std::string_view block = opener.empty() ? leader : opener;
  // Every "//" becomes the type's line comment and every "/*" its block comment, so that
  // markers, near misses and plain comments keep their places and rates.
  std::string out;
  out.reserve(rust.size() + rust.size() / 16);
  for (std::size_t i = 0; i < rust.size(); ++i) {
    if (rust[i] == '/' && i + 1 < rust.size() && (rust[i + 1] == '/' || rust[i + 1] == '*')) {
      out.append(rust[i + 1] == '/' ? line : block);
      ++i;
    } else {
      out.push_back(rust[i]);
    }
  }
  return out;
}

std::uint8_t polyglot_type(Rng& rng) {
  // A quarter stays Rust; the rest is spread over the types with an extension to give.
  if (rng.chance(1, 4)) return notesweep::kRustType;
  std::vector<std::uint8_t> rows;
  for (std::size_t i = 0; i < notesweep::kFileTypeCount; ++i) {
    if (i != notesweep::kRustType && i != notesweep::kMarkdownType &&
        !extensions_of(notesweep::kFileTypes[i]).empty()) {
      rows.push_back(static_cast<std::uint8_t>(i));
    }
  }
  return rows[rng.below(rows.size())];
}

std::string polyglot_name(Rng& rng, std::string_view rust_rel, std::uint8_t type) {
  const std::vector<std::string_view> extensions = extensions_of(notesweep::kFileTypes[type]);
  const std::string_view extension = extensions[rng.below(extensions.size())];
  return std::string(rust_rel.substr(0, rust_rel.size() - 3)) + "." + std::string(extension);
}

std::optional<std::uint8_t> type_claiming(std::string_view name) {
  for (std::size_t i = 0; i < notesweep::kFileTypeCount; ++i) {
    if (notesweep::claims(notesweep::kFileTypes[i], name)) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

void count_type_markers(std::string_view text, std::uint8_t type, std::uint64_t& records) {
  static constexpr std::string_view kWords[] = {"TODO", "FIXME", "XXX", "HACK", "BUG"};
  const notesweep::FileTypeRow& row = notesweep::kFileTypes[type];
  std::vector<std::string> markers;
  notesweep::for_each_word(row.leaders, [&](std::string_view leader) {
    for (std::string_view word : kWords)
      markers.push_back(std::string(leader) + " " + std::string(word));
  });
  notesweep::for_each_word(row.openers, [&](std::string_view opener) {
    for (std::string_view word : kWords) {
      if (row.opener_words == notesweep::OpenerWords::TodoFixme && word != "TODO" &&
          word != "FIXME") {
        continue;
      }
      markers.push_back(std::string(opener) + " " + std::string(word));
    }
  });
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r' && lf != std::string_view::npos) line.remove_suffix(1);
    for (const std::string& marker : markers) {
      if (line.find(marker) != std::string_view::npos) ++records;
    }
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
}

}  // namespace bench
