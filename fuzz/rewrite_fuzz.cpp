// The line pass with small arbitrary rule tables gives what
// the rules say line by line (the gate's line first, the first rule whose test holds and no
// other, nothing at all for a removed line), every output line ends in a line feed, and
// the in-place rewrite gives the same text whatever room it has to grow into.
//
// Input: one byte for the gate (bit 0: present, bits 1-2: triggers - 1), one for the rule
// count, one per rule (bit 0: trimmed-equals test, bits 1-2: action), then the texts,
// each ended by a NUL byte (triggers, attribute, then per rule its test text and its
// action's texts), one byte of headroom, and the rest as the text to rewrite.
#include <cstdint>
#include <string>
#include <vector>

#include "common/line_pass.hpp"
#include "common/text.hpp"
#include "reference.hpp"

namespace {

using common::LineAction;
using common::LineTest;
using reference::require;

class Reader {
 public:
  explicit Reader(std::string_view input) : rest_(input) {}
  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    auto b = static_cast<std::uint8_t>(rest_[0]);
    rest_.remove_prefix(1);
    return b;
  }
  // Rule texts are UTF-8 like the files; anything else is made valid first.
  std::string text() {
    std::size_t end = rest_.find('\0');
    std::string_view piece = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return common::lossy_utf8(piece);
  }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// A rule with its texts owned here; the table holds views of them.
struct Rule {
  LineTest::Kind test;
  std::string text;
  LineAction::Kind action;
  std::string from, to;
};

std::string rewrite(std::string_view text, const common::LinePass& repair) {
  std::string out;
  common::rewrite_text(text, repair, out);
  return out;
}

std::string rewrite_in_place(std::string_view text, std::size_t headroom,
                             const common::LinePass& repair) {
  std::string buffer(headroom, '\0');
  buffer.append(text);
  common::rewrite_in_place(buffer, headroom, repair);
  return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(reference::as_text(data, size));
  const std::uint8_t gate_byte = in.byte();
  const bool gated = (gate_byte & 1) != 0;
  const std::size_t trigger_count = gated ? 1 + ((gate_byte >> 1) & 3) : 0;
  const std::size_t rule_count = in.byte() % 5;
  std::vector<std::uint8_t> kinds;
  for (std::size_t i = 0; i < rule_count; ++i) kinds.push_back(in.byte());

  std::vector<std::string> triggers;
  for (std::size_t i = 0; i < trigger_count; ++i) triggers.push_back(in.text());
  std::string attribute = gated ? in.text() : "";
  std::erase(attribute, '\n');  // an attribute is one line
  std::vector<Rule> rules;
  for (std::uint8_t kind : kinds) {
    Rule rule{(kind & 1) ? LineTest::Kind::TrimmedEquals : LineTest::Kind::Contains, in.text(),
              static_cast<LineAction::Kind>((kind >> 1) & 3), "", ""};
    if (rule.action == LineAction::Kind::Replace) {
      rule.from = in.text();
      rule.to = in.text();
    } else if (rule.action == LineAction::Kind::Substitute) {
      rule.to = in.text();
      while (!rule.to.empty() && rule.to.back() == '\n') rule.to.pop_back();  // none at its end
    }
    rules.push_back(std::move(rule));
  }
  const std::size_t headroom = in.byte();
  const std::string text = common::lossy_utf8(in.rest());

  std::vector<std::string_view> trigger_views(triggers.begin(), triggers.end());
  std::vector<common::LineRule> table;
  for (const Rule& rule : rules) {
    const LineTest test{rule.test, rule.text};
    const LineAction action{rule.action, rule.from, rule.to};
    table.push_back({test, action});
  }
  common::LinePass repair{std::nullopt, table};
  if (gated) repair.gate = common::GateRule{trigger_views, attribute};

  const std::string out = rewrite(text, repair);
  require(out.empty() || out.back() == '\n', "every output line ends in a line feed");
  require(out == reference::line_pass(text, repair),
          "the output is what the gate and the first holding rule give, line by line");
  common::EditScript edits;
  common::rewrite_edits(text, repair, edits);
  require(reference::applied(text, edits) == out,
          "the edit script turns the text into the output, changed lines only");
  require(rewrite_in_place(text, headroom, repair) == out,
          "rewriting in place gives the same text, whatever the room in front");

  const common::LinePass plain{};
  std::string normalised;
  for (std::string_view line : reference::lines(text)) normalised.append(line).append("\n");
  require(rewrite(text, plain) == normalised,
          "a pass without gate and rules only normalises line endings");

  const common::LineRule remove_all[] = {{LineTest::contains(""), LineAction::remove()}};
  const common::LinePass removing{std::nullopt, remove_all};
  require(rewrite(text, removing).empty(), "removed lines leave nothing");
  return 0;
}
