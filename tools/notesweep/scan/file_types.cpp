/*
 * Answers questions about the rows of kFileTypes: which row a name, alias, file name or
 * interpreter line leads to, and which comment signs and marker strings a row's syntax gives.
 * Lists of words travel as one string with a blank between words, written by append_once and read
 * back with for_each_word. Lookups by file name or contents go through one shared selection of the
 * whole table, so a row's place in the table decides between rival claims.
 */
#include "scan/file_types.hpp"

#include <algorithm>

#include "scan/judgement.hpp"
#include "scan/type_selection.hpp"

namespace notesweep {

namespace {

bool is_five_word(std::string_view word) {
  return std::ranges::find(kMarkerTypes, word) != std::ranges::end(kMarkerTypes);
}

// `word` must be neither empty nor hold a blank, or the list would no longer split into the words
// put in; callers drop empty entries first.
void append_once(std::string& list, std::string_view word) {
  bool found = false;
  for_each_word(list, [&](std::string_view w) { found = found || w == word; });
  if (found) return;
  if (!list.empty()) list.push_back(' ');
  list.append(word);
}

}  // namespace

std::string line_leaders(const Syntax& syntax) {
  std::string list;
  for (std::string_view leader : syntax.line) {
    // "REM " is the word REM: the blank is the table's, not the leader's.
    while (leader.ends_with(' ')) leader.remove_suffix(1);
    if (!leader.empty()) append_once(list, leader);
  }
  // Where a row's line leaders already hold "--", append_once keeps it from being listed twice.
  if (syntax.flags & kLongBrackets) append_once(list, "--");
  return list;
}

std::string block_openers(const Syntax& syntax) {
  std::string list;
  for (const BlockComment& block : syntax.blocks) {
    if (!block.open.empty()) append_once(list, block.open);
  }
  if (syntax.flags & kLongBrackets) append_once(list, "--[[");
  return list;
}

// The match is exact, case included, and the lowest row wins if two share a name or alias.
std::optional<std::uint8_t> file_type_named(std::string_view name) {
  for (std::size_t i = 0; i < kFileTypeCount; ++i) {
    bool found = kFileTypes[i].name == name;
    for_each_word(kFileTypes[i].aliases, [&](std::string_view a) { found = found || a == name; });
    if (found) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

namespace {

// Built on the first call and kept for the life of the program; its rows are in table order.
const TypeSelection& whole_table() {
  static const TypeSelection whole = [] {
    std::vector<std::uint8_t> rows(kFileTypeCount);
    for (std::size_t i = 0; i < kFileTypeCount; ++i) rows[i] = static_cast<std::uint8_t>(i);
    return TypeSelection(rows);
  }();
  return whole;
}

}  // namespace

// The empty file name leaves the choice to `text` alone.
std::optional<std::uint8_t> file_type_by_interpreter(std::string_view text) {
  return whole_table().resolve(kByInterpreter, {}, text);
}

std::optional<std::uint8_t> file_type_of(std::string_view name) {
  const TypeSelection& whole = whole_table();
  const std::optional<std::uint8_t> row = whole.row_of(name);
  if (!row || *row >= kFileTypeCount) {
    // What the name alone tells: the first row of the ones its first lines would choose.
    return row ? whole.first_claiming(name) : std::nullopt;
  }
  // Here the value is below kFileTypeCount, so it can index kFileTypes.
  return row;
}

std::string file_type_names() {
  std::string text;
  for (const FileTypeRow& row : kFileTypes) text.append(row.name).append(", ");
  return text.append(kAllTypes);
}

// One line per type with five columns parted by tabs; an empty column keeps its tab, so the later
// ones stay in place.
std::string file_type_list() {
  std::string text;
  for (const FileTypeRow& row : kFileTypes) {
    text.append(row.name).push_back('\t');
    text.append(row.aliases).push_back('\t');
    text.append(row.globs).push_back('\t');
    text.append(line_leaders(*row.syntax)).push_back('\t');
    bool first = true;
    for (const BlockComment& block : row.syntax->blocks) {
      if (block.open.empty()) continue;
      if (!first) text.append(", ");
      first = false;
      text.append(block.open).append(" ").append(block.close);
      if (block.nests) text.append(" (nested)");
    }
    if (row.syntax->flags & kLongBrackets) text.append(first ? "" : ", ").append("--[[ ]]");
    text.push_back('\n');
  }
  return text;
}

MarkerTable marker_table_for(std::uint8_t row, std::span<const std::string> extra_words) {
  MarkerTable table;
  if (row == kRustType || row == kMarkdownType) {
    // A plain run's markers, whatever they grow to.
    table = default_marker_table(extra_words);
    table.file_type = row;
    return table;
  }
  const std::string leaders = line_leaders(*kFileTypes[row].syntax);
  const std::string openers = block_openers(*kFileTypes[row].syntax);
  table.file_type = row;
  auto add = [&](std::string_view syntax, std::string_view word) {
    table.markers.push_back({std::string(syntax).append(" ").append(word), std::string(word)});
  };
  auto each_syntax = [&](std::string_view word) {
    for_each_word(leaders, [&](std::string_view leader) { add(leader, word); });
  };
  for_each_word(leaders, [&](std::string_view leader) {
    for (std::string_view word : kMarkerTypes) add(leader, word);
  });
  for_each_word(openers, [&](std::string_view opener) {
    for (std::string_view word : kMarkerTypes) add(opener, word);
  });
  for (auto word = extra_words.begin(); word != extra_words.end(); ++word) {
    // A word among the five has its markers already, and one given twice is taken at its first
    // place only, so no marker is added twice.
    if (is_five_word(*word) || std::find(extra_words.begin(), word, *word) != word) continue;
    each_syntax(*word);
    for_each_word(openers, [&](std::string_view opener) { add(opener, *word); });
  }
  return table;
}

// Gives the program's bare name, or nothing without "#!": "#!/bin/sh -e" gives "sh", and
// "#!/usr/bin/env -S python3 -u" passes over "-S" and gives "python3".
std::string_view interpreter_of(std::string_view text) {
  if (!text.starts_with("#!")) return {};
  // With no line feed, npos - 2 is still longer than the text, so all the rest is taken; "#!\n"
  // gives 2 - 2 = 0 characters.
  std::string_view line = text.substr(2, text.find('\n') - 2);
  if (line.ends_with('\r')) line.remove_suffix(1);
  auto next_word = [&]() {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // npos is the largest value, so the minimum is the nearer blank, or the whole rest if there is
    // none.
    const std::size_t end = std::min(line.find(' '), line.find('\t'));
    const std::string_view word = line.substr(0, end);
    line.remove_prefix(word.size());
    return word;
  };
  std::string_view program = next_word();
  // Without a slash, npos + 1 wraps to 0 and the word stays whole.
  program = program.substr(program.rfind('/') + 1);
  if (program == "env") {
    // env -S "python3 -u", env PYTHONPATH=x python3
    do {
      // At the line's end next_word gives an empty word, which stops the loop and becomes the
      // result.
      program = next_word();
    } while (!program.empty() && (program.starts_with('-') || program.contains('=')));
    program = program.substr(program.rfind('/') + 1);
  }
  return program;
}

}  // namespace notesweep
