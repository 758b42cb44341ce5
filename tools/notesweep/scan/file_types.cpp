#include "scan/file_types.hpp"

#include <algorithm>

#include "scan/judgement.hpp"

namespace notesweep {

namespace {

constexpr std::string_view kLineComments = "; line comments ";
constexpr std::string_view kBlockComments = "; block comments ";
constexpr std::string_view kTodoFixmeOnly = " (TODO and FIXME only)";

bool is_five_word(std::string_view word) {
  return std::ranges::find(kMarkerTypes, word) != std::ranges::end(kMarkerTypes);
}

}  // namespace

std::optional<std::uint8_t> file_type_named(std::string_view name) {
  for (std::size_t i = 0; i < kFileTypeCount; ++i) {
    if (kFileTypes[i].name == name) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

std::optional<std::uint8_t> file_type_of(std::string_view name) {
  for (std::size_t i = 0; i < kFileTypeCount; ++i) {
    if (claims(kFileTypes[i], name)) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

std::string file_type_names() {
  std::string text;
  for (const FileTypeRow& row : kFileTypes) text.append(row.name).append(", ");
  return text.append(kAllTypes);
}

std::string file_type_list() {
  std::string text;
  for (const FileTypeRow& row : kFileTypes) {
    text.append(row.name).append(": ").append(row.globs);
    if (!row.leaders.empty()) text.append(kLineComments).append(row.leaders);
    if (!row.openers.empty()) {
      text.append(kBlockComments).append(row.openers);
      if (row.opener_words == OpenerWords::TodoFixme) text.append(kTodoFixmeOnly);
    }
    text.push_back('\n');
  }
  return text;
}

MarkerTable marker_table_for(std::uint8_t row, std::span<const std::string> extra_words) {
  const FileTypeRow& type = kFileTypes[row];
  MarkerTable table;
  if (row == kRustType || row == kMarkdownType) {
    // A plain run's markers, whatever they grow to.
    table = default_marker_table(extra_words);
    table.file_type = row;
    return table;
  }
  table.file_type = row;
  auto add = [&](std::string_view syntax, std::string_view word) {
    table.markers.push_back({std::string(syntax).append(" ").append(word), std::string(word)});
  };
  for_each_word(type.leaders, [&](std::string_view leader) {
    for (std::string_view word : kMarkerTypes) add(leader, word);
  });
  for_each_word(type.openers, [&](std::string_view opener) {
    for (std::string_view word : kMarkerTypes) {
      if (type.opener_words == OpenerWords::TodoFixme && word != "TODO" && word != "FIXME") {
        continue;
      }
      add(opener, word);
    }
  });
  for (auto word = extra_words.begin(); word != extra_words.end(); ++word) {
    if (is_five_word(*word) || std::find(extra_words.begin(), word, *word) != word) continue;
    for_each_word(type.leaders, [&](std::string_view leader) { add(leader, *word); });
    for_each_word(type.openers, [&](std::string_view opener) { add(opener, *word); });
  }
  return table;
}

}  // namespace notesweep
