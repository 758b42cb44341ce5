#include "common/line_rules.hpp"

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

  // A run of input lines that come out as they are.
  void copy(std::string_view run) {
    if (out_ != nullptr) {
      out_->append(run);
      return;
    }
    std::memmove(text_->data() + written_, run.data(), run.size());
    written_ += run.size();
  }

  // The output of one line; `unread` is where the input after that line starts.
  void put(std::string_view piece, const char* unread) {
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
  Rewriter(std::string_view input, const LineRepair& repair, Output& out)
      : input_(input), repair_(repair), out_(out), carriage_return_(input, "\r") {
    if (repair.gate) {
      for (std::string_view trigger : repair.gate->triggers) triggers_.push_back(fragment(trigger));
    }
    // A trimmed line equal to a text also contains it, so both tests start from where
    // their text occurs.
    for (const LineRule& rule : repair.rules) rule_texts_.push_back(fragment(rule.test.text));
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

    if (repair_.gate) {
      bool triggered = false;
      for (std::size_t trigger : triggers_) {
        if (fragments_[trigger].within(begin, end)) {
          triggered = true;
          break;
        }
      }
      if (triggered && !trim(line).starts_with(repair_.gate->attribute)) {
        line_out_.append(repair_.gate->attribute);
        line_out_.push_back('\n');
      }
    }

    const LineRule* chosen = nullptr;
    for (std::size_t i = 0; i < repair_.rules.size(); ++i) {
      const LineTest& test = repair_.rules[i].test;
      bool holds = fragments_[rule_texts_[i]].within(begin, end) &&
                   (test.kind == LineTest::Kind::Contains || trim(line) == test.text);
      if (holds) {
        chosen = &repair_.rules[i];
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
    out_.put(line_out_, base + next);
    return next;
  }

  std::string_view input_;
  const LineRepair& repair_;
  Output& out_;
  std::string line_out_;  // the output of the line at hand, reused from line to line
  NextOccurrence carriage_return_;
  // Each distinct text once: a gate's trigger is often its first rule's text as well.
  std::vector<NextOccurrence> fragments_;
  std::vector<std::size_t> triggers_;    // indices into fragments_
  std::vector<std::size_t> rule_texts_;  // rule i's text at index i
};

}  // namespace

void rewrite_text(std::string_view input, const LineRepair& repair, std::string& out) {
  // Gates and multi-line substitutes make the output somewhat longer than the input.
  out.reserve(out.size() + input.size() + input.size() / 8 + 4096);
  Output output(out);
  Rewriter(input, repair, output).run();
}

void rewrite_in_place(std::string& text, std::size_t start, const LineRepair& repair) {
  Output output(&text);
  Rewriter(std::string_view(text).substr(start), repair, output).run();
}

}  // namespace common
