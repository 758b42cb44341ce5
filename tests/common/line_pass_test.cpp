/*
 * Checks that a line pass gives the same text by three routes: appended to a buffer, rewritten in
 * place, or applied from an edit script. The helper rewrite() runs all three on one input,
 * compares them and returns the text, so its callers need to judge only that one result. Fixed
 * cases pin down line endings, rule order and the gate, which puts an attribute line above a line
 * that holds a trigger. Random texts are then held against reference::line_pass, and a last test
 * compares edits derived from replacements with the replacements applied directly.
 */
#include "common/line_pass.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/diff.hpp"
#include "common/text.hpp"
#include "reference.hpp"
#include "workspace.hpp"

namespace {

using common::GateRule;
using common::LinePass;
using common::LineRule;
using Test = common::LineTest;
using Action = common::LineAction;

constexpr std::string_view kAttribute = "#[cfg(x)]";
constexpr std::string_view kTriggers[] = {"GATE::", "ALT::"};
// The first rule whose test holds decides the line, so order matters: FIRST has to stand before
// FIR, which is part of it. The second KEEP rule is there to be unreachable; its text in an output
// would mean that keep() did not end the search.
constexpr LineRule kRules[] = {
    {Test::contains("FIRST"), Action::replace("FIRST", "1st")},
    {Test::contains("FIR"), Action::substitute("shadowed")},
    {Test::trimmed_equals("drop me"), Action::remove()},
    {Test::contains("ZAP"), Action::remove()},
    {Test::contains("MULTI"), Action::substitute("a\n  b\nc")},
    {Test::contains("VcpuStateContainer"), Action::replace("VcpuStateContainer", "VcpuState")},
    {Test::contains("GATE::old"), Action::replace("GATE::old", "new")},
    {Test::contains("MAKEGATE"), Action::replace("MAKEGATE", "GATE::")},
    {Test::contains("KEEP"), Action::keep()},
    {Test::contains("KEEP"), Action::substitute("shadowed")},
};
constexpr LinePass kRepair{GateRule{kTriggers, kAttribute}, kRules};

// The output of the pure pass; the in-place pass must agree with it whether the room in
// front of the text suffices or runs out at once, and so must the edit script.
std::string rewrite(std::string_view input, const LinePass& repair = kRepair) {
  std::string out;
  // rewrite_text appends, so out has to start empty to be the whole result.
  common::rewrite_text(input, repair, out);
  common::EditScript edits;
  common::rewrite_edits(input, repair, edits);
  EXPECT_EQ(reference::applied(input, edits), out) << testing::PrintToString(std::string(input));
  // The script is empty exactly when nothing changes. "a\nb" does not count as unchanged, since it
  // gains a final line feed.
  EXPECT_EQ(edits.empty(), out == input) << testing::PrintToString(std::string(input));
  // What --diff shows: the same edits, less the lines they leave as they were.
  common::narrow_edits(input, edits);
  EXPECT_EQ(reference::applied(input, edits), out) << testing::PrintToString(std::string(input));
  // Output can outgrow input: "GATE::\n" has 7 bytes and becomes 17 with the attribute line, so it
  // needs 10 bytes of room. 0 and 1 are too few, 40 is enough.
  for (std::size_t room : {0, 1, 40, 4096}) {
    // The filler is working space that the call has to use up or drop; afterwards text holds the
    // result alone.
    std::string text = std::string(room, '#') + std::string(input);
    common::rewrite_in_place(text, room, repair);
    EXPECT_EQ(text, out) << "in place with room " << room << " for "
                         << testing::PrintToString(std::string(input));
  }
  return out;
}

struct Case {
  const char* name;
  std::string_view input;
  std::string_view output;
};

TEST(RewriteText, EdgeCases) {
  // Gate and rule each read the input line, not each other's output. "GATE::old" therefore gets
  // the attribute though the rule turns it into "new", while "MAKEGATE" gets none though it
  // becomes "GATE::". In "VcpuStateContainerContainer" the scan goes on behind the inserted
  // "VcpuState", so the second "Container" stays.
  const Case cases[] = {
      {"empty text has no lines", "", ""},
      {"final line gains a line feed", "a\nb", "a\nb\n"},
      {"CRLF becomes LF", "a\r\nb\r\n", "a\nb\n"},
      {"blank lines at the end stay", "a\n\n", "a\n\n"},
      {"only blank lines", "\n\n\n", "\n\n\n"},
      {"lone CR inside a line stays", "a\rb\n", "a\rb\n"},
      {"CR at the very end stays", "a\r", "a\r\n"},
      {"only one CR belongs to the ending", "a\r\r\n", "a\r\n"},
      {"unmatched line kept", "  let x = 1; // FI RST\n", "  let x = 1; // FI RST\n"},
      {"first rule wins", "FIRST FIR\n", "1st FIR\n"},
      {"later rule when the first does not hold", "x FIR x\n", "shadowed\n"},
      {"keep ends the search", "KEEP\n", "KEEP\n"},
      {"remove leaves nothing", "x\n  drop me \t\ny\n", "x\ny\n"},
      {"remove the last line without LF", "x\ndrop me", "x\n"},
      {"trim knows Unicode white space", "\u3000drop me\u00a0\u2028\n", ""},
      {"trimmed equals compares the whole line", "drop me // why\n", "drop me // why\n"},
      {"multi-line substitute", "    MULTI // x\n", "a\n  b\nc\n"},
      {"replace every occurrence", "VcpuStateContainer(VcpuStateContainer)\n",
       "VcpuState(VcpuState)\n"},
      {"inserted text is not scanned again", "VcpuStateContainerContainer\n",
       "VcpuStateContainer\n"},
      {"gate before the line, unindented", "    GATE::x\n", "#[cfg(x)]\n    GATE::x\n"},
      {"several triggers, one attribute", "GATE:: ALT:: GATE::\n",
       "#[cfg(x)]\nGATE:: ALT:: GATE::\n"},
      {"exception: trimmed line starts with the attribute", " \t#[cfg(x)] GATE::x\n",
       " \t#[cfg(x)] GATE::x\n"},
      {"attribute later in the line is no exception", "x #[cfg(x)] GATE::\n",
       "#[cfg(x)]\nx #[cfg(x)] GATE::\n"},
      {"attribute on the line above does not stop the gate", "#[cfg(x)]\nALT::y\n",
       "#[cfg(x)]\n#[cfg(x)]\nALT::y\n"},
      {"gate and rule both act", "  GATE:: FIRST\n", "#[cfg(x)]\n  GATE:: 1st\n"},
      {"gate looks at the input line", "GATE::old\n", "#[cfg(x)]\nnew\n"},
      {"gate ignores the rule's output", "MAKEGATE\n", "GATE::\n"},
      {"gate fires on a removed line", "ALT:: ZAP\n", "#[cfg(x)]\n"},
      {"trigger split across lines", "GA\nTE::\n", "GA\nTE::\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rewrite(c.input), c.output) << c.name;
  }
}

TEST(RewriteText, AppendsToWhatTheBufferHolds) {
  // The held text has no line feed, and none is put between it and the first new line.
  std::string out = "kept";
  common::rewrite_text("a", kRepair, out);
  EXPECT_EQ(out, "kepta\n");
}

// Fragments that end in a CR or hold a LF can start inside a line and run out of it; one
// text is both a trigger and a rule's.
constexpr std::string_view kEdgeTriggers[] = {"E::\r", "\nGA", "TE::"};
// A line's text excludes its LF and the one CR before it. "ST\r\n" thus does not match the first
// rule, but "ST\r\r\n" does and gives "<st>\n". "T\nF" can occur in the whole text but never
// within a line, so "never" in an output betrays a match across lines.
constexpr LineRule kEdgeRules[] = {
    {Test::contains("ST\r"), Action::replace("ST\r", "<st>")},
    {Test::contains("T\nF"), Action::substitute("never")},
    {Test::contains("FIRST"), Action::replace("FIRST", "1")},
    {Test::trimmed_equals("drop me"), Action::remove()},
    {Test::contains("GATE::"), Action::remove()},
    {Test::trimmed_equals("TE::"), Action::substitute("shared with a trigger")},
};
constexpr LinePass kEdgeRepair{GateRule{kEdgeTriggers, kAttribute}, kEdgeRules};

TEST(RewriteText, AgreesWithTheLineByLineReading) {
  // Some pieces are halves that form a trigger or rule text only when they meet, such as "GA" with
  // "TE::" or "FIR" with "ST".
  const std::string_view pieces[] = {"a",    " ",     "\r",      "\n",        "\r\n", "GA",
                                     "TE::", "E::",   "GATE::",  "FIRST",     "FIR",  "ST",
                                     "\t",   "ALT::", "drop me", "#[cfg(x)]", "ZAP",  "\u3000"};
  // A fixed seed makes each run test the same texts. It must not be zero, because the shifts and
  // XORs below would then yield zero forever.
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // 0 to 39 pieces, so the empty text can come up too.
    std::size_t count = next() % 40;
    for (std::size_t i = 0; i < count; ++i) text.append(pieces[next() % std::size(pieces)]);
    ASSERT_EQ(rewrite(text), reference::line_pass(text, kRepair)) << testing::PrintToString(text);
    ASSERT_EQ(rewrite(text, kEdgeRepair), reference::line_pass(text, kEdgeRepair))
        << testing::PrintToString(text);
  }
}

TEST(RewriteText, RepairWithoutGateOrRules) {
  // Without triggers or rules only the line endings change: CRLF shrinks to LF, x gains its LF,
  // and GATE:: gets no attribute.
  constexpr LinePass bare{};
  EXPECT_EQ(rewrite("GATE::\r\nx", bare), "GATE::\nx\n");
}

// The edits come from where the replacements occur and must give what the whole-text
// replacement gives.
TEST(ReplacementEdits, GiveWhatTheReplacementsGive) {
  constexpr common::Replacement kOne[] = {{"a\nb", "a\nb;"}};
  constexpr common::Replacement kIdentity[] = {{"x", "x"}};
  // The second replacement matches only what the first one produced: "abc" becomes "Xc", then
  // "done".
  constexpr common::Replacement kChained[] = {{"ab", "X"}, {"Xc", "done"}};
  const struct {
    std::span<const common::Replacement> replacements;
    std::string_view text;
    std::size_t edit_count;
  } cases[] = {
      {kOne, "", 0},
      {kOne, "no match\n", 0},
      {kOne, "a\nb\n", 1},
      {kOne, "a\nb", 1},
      {kOne, "1\na\nb\r\n2\n3\n4\na\nb", 2},
      {kOne, "a\nba\nb\n", 1},
      {kIdentity, "x\nx\n", 0},
      {kChained, "abc\nq\nab\n", 1},
  };
  for (const auto& c : cases) {
    common::EditScript edits;
    common::replacement_edits(c.text, c.replacements, edits);
    // Equal text alone would not show how edits are grouped, so the count is checked separately.
    EXPECT_EQ(reference::applied(c.text, edits), common::apply_replacements(c.text, c.replacements))
        << testing::PrintToString(std::string(c.text));
    EXPECT_EQ(edits.edits().size(), c.edit_count) << testing::PrintToString(std::string(c.text));
  }
}

}  // namespace
