#include "common/line_pass.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/text.hpp"

namespace common {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// Where a fragment next occurs in the text. One search runs over the rest of the text
// instead of one per line, so a fragment that most lines lack costs next to nothing.
// Positions asked about never decrease.
class NextOccurrence {
 public:
  NextOccurrence(std::string_view text, std::string_view fragment)
      : text_(text), fragment_(fragment) {}

  // The first occurrence at or after `from`, or kNone.
  std::size_t from(std::size_t from) {
    if (!searched_ || (at_ != kNone && at_ < from)) {
      at_ = find(text_, fragment_, from);
      searched_ = true;
    }
    return at_;
  }

  // Whether the fragment lies wholly inside [begin, end). An occurrence that runs on
  // through the line's ending belongs to no line.
  bool within(std::size_t begin, std::size_t end) {
    std::size_t at = from(begin);
    return at != kNone && at + fragment_.size() <= end;
  }

  std::string_view fragment() const { return fragment_; }

 private:
  std::string_view text_;
  std::string_view fragment_;
  std::size_t at_ = kNone;
  bool searched_ = false;
};

// Where the output goes. Out of place it is appended to a buffer. In place it is written
// over the text from its start, which is safe while it stays behind the input still to
// be read; an output line that would reach into that input sends this line and the rest
// to a buffer of their own.
class Output {
 public:
  explicit Output(std::string& out) : out_(&out) {}
  // In place over `text`, whose size stays that of the input until finish().
  explicit Output(std::string* text) : text_(text) {}
  // Nowhere: only the edit script is wanted.
  Output() = default;

  // A run of input lines that come out as they are.
  void copy(std::string_view run) {
    if (text_ == nullptr && out_ == nullptr) return;
    if (out_ != nullptr) {
      out_->append(run);
      return;
    }
    std::memmove(text_->data() + written_, run.data(), run.size());
    written_ += run.size();
  }

  // The output of one line; `unread` is where the input after that line starts.
  void put(std::string_view piece, const char* unread) {
    if (text_ == nullptr && out_ == nullptr) return;
    if (out_ == nullptr) {
      if (text_->data() + written_ + piece.size() <= unread) {
        std::memcpy(text_->data() + written_, piece.data(), piece.size());
        written_ += piece.size();
        return;
      }
      const std::size_t rest = text_->data() + text_->size() - unread;
      spill_.reserve(written_ + piece.size() + rest + rest / 8 + 4096);
      spill_.assign(text_->data(), written_);
      out_ = &spill_;
    }
    out_->append(piece);
  }

  // Leaves the in-place text holding the output alone.
  void finish() {
    if (text_ == nullptr) return;
    if (out_ == nullptr) {
      text_->resize(written_);
    } else {
      text_->swap(spill_);
    }
  }

 private:
  std::string* out_ = nullptr;  // where output goes once not in place
  std::string* text_ = nullptr;
  std::size_t written_ = 0;
  std::string spill_;
};

// A repair's tests over one text. Most lines come out as they went in, so whole runs of
// them are copied at once; only a line that holds one of the repair's texts, or a CR, or
// is the last line without a LF, is looked at by itself.
class Rewriter {
 public:
  Rewriter(std::string_view input, const LinePass& pass, Output& out, EditScript* edits = nullptr)
      : input_(input), pass_(pass), out_(out), edits_(edits), carriage_return_(input, "\r") {
    if (pass.gate) {
      for (std::string_view trigger : pass.gate->triggers) triggers_.push_back(fragment(trigger));
    }
    // A trimmed line equal to a text also contains it, so both tests start from where
    // their text occurs.
    for (const LineRule& rule : pass.rules) rule_texts_.push_back(fragment(rule.test.text));
  }

  void run() {
    const char* base = input_.data();
    std::size_t pos = 0;
    while (pos < input_.size()) {
      std::size_t hint = next_hint(pos);
      if (hint == kNone) {
        out_.copy(input_.substr(pos));
        break;
      }
      const void* lf = ::memrchr(base + pos, '\n', hint - pos);
      std::size_t line_start = lf == nullptr ? pos : static_cast<const char*>(lf) - base + 1;
      out_.copy(input_.substr(pos, line_start - pos));
      pos = rewrite_line(line_start);
    }
    out_.finish();
  }

 private:
  std::size_t fragment(std::string_view text) {
    for (std::size_t i = 0; i < fragments_.size(); ++i) {
      if (fragments_[i].fragment() == text) return i;
    }
    fragments_.emplace_back(input_, text);
    return fragments_.size() - 1;
  }

  // The first position at or after `pos` where a line may differ from a plain copy.
  std::size_t next_hint(std::size_t pos) {
    std::size_t hint = carriage_return_.from(pos);
    for (NextOccurrence& fragment : fragments_) hint = std::min(hint, fragment.from(pos));
    if (input_.back() != '\n') hint = std::min(hint, input_.size() - 1);
    return hint;
  }

  // Writes the output for the line at `begin`; returns where the next line starts.
  std::size_t rewrite_line(std::size_t begin) {
    const char* base = input_.data();
    const void* lf = ::memchr(base + begin, '\n', input_.size() - begin);
    std::size_t end = lf == nullptr ? input_.size() : static_cast<const char*>(lf) - base;
    const std::size_t next = lf == nullptr ? end : end + 1;
    if (lf != nullptr && end > begin && base[end - 1] == '\r') --end;
    const std::string_view line = input_.substr(begin, end - begin);
    line_out_.clear();

    if (pass_.gate) {
      bool triggered = false;
      for (std::size_t trigger : triggers_) {
        if (fragments_[trigger].within(begin, end)) {
          triggered = true;
          break;
        }
      }
      if (triggered && !trim(line).starts_with(pass_.gate->attribute)) {
        line_out_.append(pass_.gate->attribute);
        line_out_.push_back('\n');
      }
    }

    const LineRule* chosen = nullptr;
    for (std::size_t i = 0; i < pass_.rules.size(); ++i) {
      const LineTest& test = pass_.rules[i].test;
      bool holds = fragments_[rule_texts_[i]].within(begin, end) &&
                   (test.kind == LineTest::Kind::Contains || trim(line) == test.text);
      if (holds) {
        chosen = &pass_.rules[i];
        break;
      }
    }

    switch (chosen ? chosen->action.kind : LineAction::Kind::Keep) {
      case LineAction::Kind::Keep:
        line_out_.append(line).push_back('\n');
        break;
      case LineAction::Kind::Replace:
        append_replaced(line_out_, line, chosen->action.from, chosen->action.to);
        line_out_.push_back('\n');
        break;
      case LineAction::Kind::Substitute:
        line_out_.append(chosen->action.to).push_back('\n');
        break;
      case LineAction::Kind::Remove:
        break;
    }
    if (edits_ != nullptr && line_out_ != input_.substr(begin, next - begin)) {
      edits_->replace(begin, next, line_out_);
    }
    out_.put(line_out_, base + next);
    return next;
  }

  std::string_view input_;
  const LinePass& pass_;
  Output& out_;
  EditScript* edits_;
  std::string line_out_;  // the output of the line at hand, reused from line to line
  NextOccurrence carriage_return_;
  // Each distinct text once: a gate's trigger is often its first rule's text as well.
  std::vector<NextOccurrence> fragments_;
  std::vector<std::size_t> triggers_;    // indices into fragments_
  std::vector<std::size_t> rule_texts_;  // rule i's text at index i
};

}  // namespace

void rewrite_text(std::string_view input, const LinePass& pass, std::string& out) {
  // Gates and multi-line substitutes make the output somewhat longer than the input.
  out.reserve(out.size() + input.size() + input.size() / 8 + 4096);
  Output output(out);
  Rewriter(input, pass, output).run();
}

void rewrite_edits(std::string_view input, const LinePass& pass, EditScript& edits) {
  Output nowhere;
  Rewriter(input, pass, nowhere, &edits).run();
}

void rewrite_in_place(std::string& text, std::size_t start, const LinePass& pass) {
  Output output(&text);
  Rewriter(std::string_view(text).substr(start), pass, output).run();
}

std::string apply_replacements(std::string_view text, std::span<const Replacement> replacements) {
  std::string current(text);
  std::string next;
  for (const Replacement& replacement : replacements) {
    next.clear();
    next.reserve(current.size() + current.size() / 16 + 64);
    append_replaced(next, current, replacement.old_text, replacement.new_text);
    current.swap(next);
  }
  return current;
}

void replacement_edits(std::string_view text, std::span<const Replacement> replacements,
                       EditScript& edits) {
  std::size_t changing = 0;
  const Replacement* only = nullptr;
  for (const Replacement& replacement : replacements) {
    if (replacement.old_text == replacement.new_text || replacement.old_text.empty()) continue;
    ++changing;
    only = &replacement;
  }
  if (changing == 0) return;
  auto line_start = [&](std::size_t pos) {
    const void* lf = pos == 0 ? nullptr : ::memrchr(text.data(), '\n', pos);
    return lf == nullptr ? 0
                         : static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
  };
  auto line_end = [&](std::size_t pos) {
    const void* lf = std::memchr(text.data() + pos, '\n', text.size() - pos);
    return lf == nullptr ? text.size()
                         : static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
  };
  std::string replaced;
  if (changing > 1) {
    // A later replacement may act on what an earlier one put in, so the old and the new
    // text are compared once, from both ends.
    const std::string after = apply_replacements(text, replacements);
    if (after == text) return;
    std::size_t prefix = 0;
    const std::size_t shorter = std::min(text.size(), after.size());
    while (prefix < shorter && text[prefix] == after[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < shorter - prefix &&
           text[text.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
      ++suffix;
    }
    const std::size_t begin = line_start(prefix);
    std::size_t end = suffix == 0 ? text.size() : line_end(text.size() - suffix);
    const std::size_t tail = text.size() - end;
    edits.replace(begin, end, std::string_view(after).substr(begin, after.size() - tail - begin));
    return;
  }
  // Each occurrence changes the lines it lies on; occurrences on touching lines form one edit.
  std::size_t at = common::find(text, only->old_text, 0);
  while (at != kNone) {
    const std::size_t begin = line_start(at);
    std::size_t end = line_end(at + only->old_text.size() - 1);
    std::size_t next = common::find(text, only->old_text, at + only->old_text.size());
    while (next != kNone && line_start(next) <= end) {
      end = std::max(end, line_end(next + only->old_text.size() - 1));
      next = common::find(text, only->old_text, next + only->old_text.size());
    }
    replaced.clear();
    append_replaced(replaced, text.substr(begin, end - begin), only->old_text, only->new_text);
    edits.replace(begin, end, replaced);
    at = next;
  }
}

const Repair* find_repair(std::span<const Repair> table, std::string_view path) {
  for (const Repair& repair : table) {
    if (repair.path == path) return &repair;
  }
  return nullptr;
}

}  // namespace common
