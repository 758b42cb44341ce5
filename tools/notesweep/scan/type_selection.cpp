#include "scan/type_selection.hpp"

#include "common/text_search.hpp"

namespace notesweep {

namespace {

// What tells the rows claiming an ambiguous extension apart: a row's name and the texts
// that choose it, '|'-separated; "^" anchors one at a line's start. Tried in order on the
// first lines; where none is found, the first chosen row that claims the extension.
struct Heuristic {
  std::string_view extension;
  std::string_view row;
  std::string_view texts;
};

constexpr Heuristic kHeuristics[] = {
    {"h", "objc", "^@interface|^@implementation|^@protocol|^@end|^#import|^@class"},
    {"h", "cpp",
     "^class |^namespace |^template|^public:|^private:|^protected:|std::|^using |^#include <"
     "iostream>|^#include <string>|^#include <vector>|^#include <memory>|constexpr |nullptr"},
    {"m", "objc", "^@interface|^@implementation|^@protocol|^@end|^#import|^#include|^@class"},
    {"m", "matlab", "^function|^%|^end|^classdef|^  end"},
    {"pp", "pascal", "^unit |^program |^uses |^interface|^implementation|^begin|^procedure "},
    {"pp", "puppet", "^class |^node |^define |=> |^include |^$"},
    {"cl", "opencl", "__kernel|kernel void|^#include|^#define|^#pragma"},
    {"inc", "php", "<?php|<?="},
    {"inc", "asm", "^\tmov|^\tdb |^\tdw |^%macro|^section |^\tsection"},
    {"inc", "html", "^<div|^<table|^<tr|^<p>|^<!--"},
    {"v", "coq",
     "^Require |^Theorem |^Lemma |^Proof.|^Definition |^Inductive |^From |^Fixpoint |^Qed."},
    {"v", "vlang", "^fn |^import |^struct |^pub fn |^module main"},
};

constexpr std::size_t kHeuristicBytes = 4 << 10;
constexpr std::size_t kMaxHeuristics = 64;
static_assert(std::size(kHeuristics) <= kMaxHeuristics);

// A heuristic's texts apart, once: "^" ones at a line's start, the others anywhere in it.
struct Texts {
  std::vector<std::string_view> at_start;
  std::vector<std::string_view> anywhere;
};

const std::vector<Texts>& heuristic_texts() {
  static const std::vector<Texts> all = [] {
    std::vector<Texts> out(std::size(kHeuristics));
    for (std::size_t i = 0; i < out.size(); ++i) {
      std::string_view texts = kHeuristics[i].texts;
      while (!texts.empty()) {
        const std::size_t bar = texts.find('|');
        const std::string_view what = texts.substr(0, bar);
        if (what.starts_with('^')) {
          out[i].at_start.push_back(what.substr(1));
        } else {
          out[i].anywhere.push_back(what);
        }
        if (bar == std::string_view::npos) break;
        texts.remove_prefix(bar + 1);
      }
    }
    return out;
  }();
  return all;
}

bool at_a_line_start(std::string_view line, const Texts& texts) {
  for (std::string_view what : texts.at_start) {
    if (!line.empty() && line[0] == what[0] && line.starts_with(what)) return true;
  }
  return false;
}

// A script that a shell starts only to run another program on itself (the #! line says sh):
// the text on its first lines that names the program, and the type.
struct Restart {
  std::string_view text;
  std::string_view row;
};
constexpr Restart kRestarts[] = {{"exec wish", "tcl"}, {"exec tclsh", "tcl"}};
constexpr std::size_t kRestartBytes = 512;

// A #! program names an interpreter with or without its version: python3.11, perl5.36.
bool names_interpreter(std::string_view program, std::string_view interpreter) {
  if (!program.starts_with(interpreter)) return false;
  return std::ranges::all_of(program.substr(interpreter.size()),
                             [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

TypeSelection::TypeSelection(std::span<const std::uint8_t> rows, const AddedGlobs& added) {
  std::bitset<256> own;
  for (std::uint8_t row : rows) own[row] = true;
  // Table order: a row's own globs and those added to it go before the next row's.
  added_.reserve(added.size());
  for (const AddedGlob& glob : added) added_.push_back(glob.globs);
  for (std::size_t row = 0; row < kFileTypeCount; ++row) {
    const auto r = static_cast<std::uint8_t>(row);
    if (own[row]) {
      chosen_[row] = true;
      for_each_word(kFileTypes[row].globs, [&](std::string_view glob) { add(r, glob); });
    }
    for (std::size_t i = 0; i < added.size(); ++i) {
      if (added[i].row != r || !(own[row] || added[i].alone)) continue;
      chosen_[row] = true;
      for_each_word(added_[i], [&](std::string_view glob) { add(r, glob); });
    }
    interpreters_ = interpreters_ || (own[row] && !kFileTypes[row].interpreters.empty());
  }
}

void TypeSelection::add(std::uint8_t row, std::string_view glob) {
  auto push = [&](Rows& rows) {
    if (std::ranges::find(rows, row) == rows.end()) rows.push_back(row);
  };
  if (glob.starts_with("*.")) {
    push(extensions_[glob.substr(2)]);
  } else if (glob.ends_with(".*")) {
    prefixes_.emplace_back(glob.substr(0, glob.size() - 1), row);
  } else {
    push(names_[glob]);
  }
}

std::optional<std::uint8_t> TypeSelection::of_rows(const Rows* rows,
                                                   std::string_view extension) const {
  if (rows == nullptr || rows->empty()) return std::nullopt;
  if (rows->size() > 1) {
    for (std::size_t i = 0; i < std::size(kAmbiguousExtensions); ++i) {
      if (kAmbiguousExtensions[i] == extension) return static_cast<std::uint8_t>(kByContent + i);
    }
  }
  return rows->front();
}

const TypeSelection::Rows* TypeSelection::rows_of(std::string_view name) const {
  if (auto at = names_.find(name); at != names_.end()) return &at->second;
  return nullptr;
}

std::optional<std::uint8_t> TypeSelection::row_of(std::string_view name) const {
  // A whole name first (CMakeLists.txt, Makefile.am), then the extension, then a stem.
  if (const Rows* rows = rows_of(name)) return rows->front();
  std::optional<std::string_view> extension = extension_of(name);
  if (extension == "in") {
    // A template of configure is read as what it makes: config.h.in, Makefile.in.
    const std::string_view base = name.substr(0, name.size() - 3);
    if (const Rows* rows = rows_of(base)) return rows->front();
    extension = extension_of(base);
  }
  if (extension) {
    if (auto at = extensions_.find(*extension); at != extensions_.end()) {
      return of_rows(&at->second, *extension);
    }
  }
  for (const auto& [stem, row] : prefixes_) {
    if (name.size() > stem.size() && name.starts_with(stem)) return row;
  }
  if (!extension && interpreters_ && !name.starts_with('.')) return kByInterpreter;
  return std::nullopt;
}

std::optional<std::uint8_t> TypeSelection::first_claiming(std::string_view name) const {
  std::optional<std::string_view> extension = extension_of(name);
  if (extension == "in") extension = extension_of(name.substr(0, name.size() - 3));
  if (!extension) return std::nullopt;
  const auto at = extensions_.find(*extension);
  if (at == extensions_.end() || at->second.empty()) return std::nullopt;
  return at->second.front();
}

std::optional<std::uint8_t> TypeSelection::resolve(std::uint8_t by, std::string_view name,
                                                   std::string_view text) const {
  if (by < kFileTypeCount) return by;
  if (by == kByInterpreter) {
    const std::string_view program = interpreter_of(text);
    if (program.empty()) return std::nullopt;
    for (const Restart& restart : kRestarts) {
      const std::optional<std::uint8_t> row = file_type_named(restart.row);
      if (row && chosen_[*row] && text.substr(0, kRestartBytes).contains(restart.text)) return row;
    }
    for (std::size_t row = 0; row < kFileTypeCount; ++row) {
      if (!chosen_[row]) continue;
      bool found = false;
      for_each_word(kFileTypes[row].interpreters,
                    [&](std::string_view i) { found = found || names_interpreter(program, i); });
      if (found) return static_cast<std::uint8_t>(row);
    }
    return std::nullopt;
  }
  // One pass over the first lines marks the heuristics that hold; the first in table order wins.
  const std::string_view extension = kAmbiguousExtensions[by - kByContent];
  std::bitset<kMaxHeuristics> held;
  const std::vector<Texts>& texts = heuristic_texts();
  const std::string_view first_lines = text.substr(0, kHeuristicBytes);
  // Texts found anywhere: one search each over the first lines.
  for (std::size_t i = 0; i < std::size(kHeuristics); ++i) {
    if (kHeuristics[i].extension != extension) continue;
    for (std::string_view what : texts[i].anywhere) {
      held[i] = held[i] || common::contains(first_lines, what);
    }
  }
  for (std::string_view head = first_lines; !head.empty();) {
    const std::size_t lf = head.find('\n');
    const std::string_view line = head.substr(0, lf);
    for (std::size_t i = 0; i < std::size(kHeuristics); ++i) {
      if (!held[i] && kHeuristics[i].extension == extension && at_a_line_start(line, texts[i])) {
        held[i] = true;
      }
    }
    if (lf == std::string_view::npos) break;
    head.remove_prefix(lf + 1);
  }
  for (std::size_t i = 0; i < std::size(kHeuristics); ++i) {
    if (!held[i]) continue;
    const std::optional<std::uint8_t> row = file_type_named(kHeuristics[i].row);
    if (row && chosen_[*row]) return row;
  }
  return first_claiming(name);
}

}  // namespace notesweep
