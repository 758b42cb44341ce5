#include "common/line_rewrite.hpp"

#include <cstring>
#include <vector>

#include "common/entry.hpp"
#include "common/fs.hpp"
#include "common/text.hpp"

namespace common {

namespace {

// Where a fragment next occurs in the text, at or after the line being looked at. One
// search runs over the rest of the text instead of one per line, so a fragment that most
// lines lack costs next to nothing.
class NextOccurrence {
 public:
  NextOccurrence(std::string_view text, std::string_view fragment)
      : text_(text), fragment_(fragment) {}

  // Whether the fragment lies wholly inside [begin, end); `begin` never decreases from one
  // call to the next.
  bool within(std::size_t begin, std::size_t end) {
    if (!searched_ || (at_ != kNone && at_ < begin)) {
      at_ = find_from(begin);
      searched_ = true;
    }
    // An occurrence that runs past the line's end (through its CR or LF) is not in it.
    return at_ != kNone && at_ + fragment_.size() <= end;
  }

 private:
  static constexpr std::size_t kNone = std::string_view::npos;

  std::size_t find_from(std::size_t from) const {
    const void* hit =
        ::memmem(text_.data() + from, text_.size() - from, fragment_.data(), fragment_.size());
    return hit == nullptr ? kNone
                          : static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
  }

  std::string_view text_;
  std::string_view fragment_;
  std::size_t at_ = kNone;
  bool searched_ = false;
};

}  // namespace

void rewrite_text(std::string_view input, const LineRepair& repair, std::string& out) {
  // Gates and multi-line substitutes make the output somewhat longer than the input.
  out.reserve(out.size() + input.size() + input.size() / 8 + 4096);

  std::vector<NextOccurrence> triggers;
  if (repair.gate) {
    triggers.reserve(repair.gate->triggers.size());
    for (std::string_view trigger : repair.gate->triggers) triggers.emplace_back(input, trigger);
  }
  // One per rule, so that rule i's test reads rule_hits[i]; trimmed-equals rules never
  // search.
  std::vector<NextOccurrence> rule_hits;
  rule_hits.reserve(repair.rules.size());
  for (const LineRule& rule : repair.rules) rule_hits.emplace_back(input, rule.test.text);

  for (std::string_view line : Lines(input)) {
    const std::size_t begin = static_cast<std::size_t>(line.data() - input.data());
    const std::size_t end = begin + line.size();

    if (repair.gate) {
      bool triggered = false;
      for (NextOccurrence& trigger : triggers) {
        if (trigger.within(begin, end)) {
          triggered = true;
          break;
        }
      }
      if (triggered && !trim(line).starts_with(repair.gate->attribute)) {
        out.append(repair.gate->attribute);
        out.push_back('\n');
      }
    }

    const LineRule* chosen = nullptr;
    for (std::size_t i = 0; i < repair.rules.size(); ++i) {
      const LineTest& test = repair.rules[i].test;
      bool holds = test.kind == LineTest::Kind::Contains ? rule_hits[i].within(begin, end)
                                                         : trim(line) == test.text;
      if (holds) {
        chosen = &repair.rules[i];
        break;
      }
    }

    const LineAction::Kind action = chosen ? chosen->action.kind : LineAction::Kind::Keep;
    switch (action) {
      case LineAction::Kind::Keep:
        out.append(line);
        break;
      case LineAction::Kind::Replace:
        append_replaced(out, line, chosen->action.from, chosen->action.to);
        break;
      case LineAction::Kind::Substitute:
        out.append(chosen->action.to);
        break;
      case LineAction::Kind::Remove:
        continue;
    }
    out.push_back('\n');
  }
}

FsResult<void> rewrite_lines(const LineRepair& repair) {
  print(repair.start_message);
  const std::string path(repair.path);
  std::string input;
  if (auto read = read_utf8_file(path, input); !read) return read;
  std::string output;
  rewrite_text(input, repair, output);
  if (auto written = write_file(path, output); !written) return written;
  print(repair.done_message);
  return {};
}

}  // namespace common
