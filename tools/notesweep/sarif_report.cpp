/*
 * Writes the judged markers as a SARIF 2.1.0 log in JSON. assemble_sarif writes the frame of the
 * document, with the rules and the base URI, and calls back once for the text of the results.
 * render_sarif answers that call item by item, while render_in_parts answers it with texts
 * rendered beforehand in ranges. Both go through sarif_marker_hash and append_sarif_item, and both
 * hand in the occurrence number, because it depends on the items that came before.
 */
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <unordered_map>

#include "json_writer.hpp"
#include "report_formats.hpp"
#include "report_text.hpp"
#include "todo_classifier.hpp"

namespace notesweep {

namespace {

constexpr std::string_view kSchema = "https://json.schemastore.org/sarif-2.1.0.json";
constexpr std::string_view kRootId = "SRCROOT";
constexpr std::string_view kFingerprintKey = "markerHash/v1";

// The bytes of a result beyond its record's fields.
constexpr std::size_t kResultOverhead = 560;

struct RuleText {
  std::string_view type;
  std::string_view forms;    // the comments that carry the marker
  std::string_view meaning;  // what the marker says of the code
};

// In the order of kMarkerTypes.
constexpr RuleText kRuleTexts[] = {
    {"TODO", "`// TODO` or `/* TODO`", "work still to be done"},
    {"FIXME", "`// FIXME` or `/* FIXME`", "code known to be wrong that is to be fixed"},
    {"XXX", "`// XXX`", "code that needs attention: questionable, fragile or unfinished"},
    {"HACK", "`// HACK`", "a workaround that is to be replaced by a proper solution"},
    {"BUG", "`// BUG`", "a known defect"},
};
// This checks the length only. The order matters too: rules() writes the rules in the order of
// kRuleTexts, while a result's ruleIndex is a position in kMarkerTypes.
static_assert(std::size(kRuleTexts) == std::size(kMarkerTypes));

// Starts in lower case because rules() puts it after "unless ". The words and their order stand
// here and again in kPriorityTable, so a change to one needs the same change in the other.
constexpr std::string_view kPriorityRule =
    "the comment's text overrides it: critical, urgent, security or vulnerability make it high "
    "(error), performance or optimize medium (warning), refactor or cleanup low (note), tested "
    "in that order, in upper or lower case, also inside longer words.";

constexpr std::string_view kPriorityTable =
    "| The text contains | Priority | Level |\n"
    "|---|---|---|\n"
    "| critical, urgent, security, vulnerability | high | error |\n"
    "| performance, optimize | medium | warning |\n"
    "| refactor, cleanup | low | note |\n";

std::string without_backticks(std::string_view text) {
  std::string out(text);
  std::erase(out, '`');
  return out;
}

// A URI reference: every byte but the unreserved ones and "/" percent-encoded, so that "%",
// "#", "?", a colon in the first segment, non-ASCII names and invalid UTF-8 survive.
void append_uri(std::string& out, std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The bytes are taken as unsigned: where char is signed, a byte above 0x7F would give a negative
  // index into kHex. A space becomes %20, and the two bytes of "é" become %C3%A9.
  for (unsigned char c : path) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
}

// FNV-1a, 64 bits: fixed by definition, so a fingerprint is the same on every machine.
std::uint64_t hash_of(std::initializer_list<std::string_view> parts) {
  std::uint64_t hash = 0xcbf29ce484222325;
  for (std::string_view part : parts) {
    for (unsigned char c : part) {
      hash ^= c;
      hash *= 0x100000001b3;
    }
    // Without the end mark the parts "ab", "c" would hash like "a", "bc".
    hash ^= 0xFF;  // a byte no UTF-8 text holds ends each part
    hash *= 0x100000001b3;
  }
  return hash;
}

// Sixteen digits, highest first and leading zeros kept, then the occurrence: hash 0x2a seen for
// the second time gives 000000000000002a:2.
void append_fingerprint(std::string& out, std::uint64_t hash, std::uint32_t occurrence) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = 60; shift >= 0; shift -= 4) out.push_back(kHex[(hash >> shift) & 0xF]);
  out.push_back(':');
  out.append(std::to_string(occurrence));
}

void rules(JsonWriter& json) {
  const TodoClassifier classifier;
  json.begin_array("rules");
  for (const RuleText& rule : kRuleTexts) {
    // A marker without content keeps the priority its type gives it.
    const Priority base = classifier.classify(TodoInfo{"", 0, "", std::string(rule.type)}).priority;
    const PriorityNames& names = names_of(base);
    const std::string forms = without_backticks(rule.forms);
    const std::string full = "A " + forms + " comment marks " + std::string(rule.meaning) +
                             ". Its priority is " + std::string(names.option) + " (" +
                             std::string(names.level) + ") unless " + std::string(kPriorityRule);
    // The table ends in a line feed, and the one added after it makes the blank line that keeps
    // the closing sentence out of the table.
    const std::string markdown =
        "A " + std::string(rule.forms) + " comment marks " + std::string(rule.meaning) +
        ".\n\nIts priority, and the result's level, is **" + std::string(names.option) + "** (" +
        std::string(names.level) + ") unless the comment's text names another; the first row " +
        "whose words the text contains decides, in upper or lower case, also inside longer "
        "words:\n\n" +
        std::string(kPriorityTable) + "\nResolve what the comment says, then remove the comment.";
    json.begin_object();
    json.field("id", rule.type);
    json.object_field("shortDescription", "text",
                      "A // " + std::string(rule.type) + " comment marker.");
    json.object_field("fullDescription", "text", full);
    json.begin_object("help");
    json.field("text", full + " Resolve what the comment says, then remove the comment.");
    json.field("markdown", markdown);
    json.end_object();
    json.object_field("defaultConfiguration", "level", names.level);
    json.end_object();
  }
  json.end_array();
}

// Defines the base that each result's uriBaseId refers to. With an empty root_directory the uri is
// left out and only the description remains.
void base_ids(JsonWriter& json, std::string_view root_directory, bool top) {
  json.begin_object("originalUriBaseIds");
  json.begin_object(kRootId);
  if (!root_directory.empty()) {
    std::string uri = "file://";
    // Without this slash the first segment of the path would be read as the host of the file URI.
    if (!root_directory.starts_with('/')) uri.push_back('/');
    append_uri(uri, root_directory);
    if (!uri.ends_with('/')) uri.push_back('/');
    json.field("uri", uri);
  }
  json.object_field("description", "text",
                    top ? "The top of the git work tree the scan ran in."
                        : "The directory the scan started from.");
  json.end_object();
  json.end_object();
}

}  // namespace

// The results' array lies in the log's object, its runs and its run.
constexpr std::size_t kResultDepth = 4;

// An estimate for reserving memory, as escapes can lengthen the text. A result that outgrows it
// costs a reallocation and changes nothing in the output.
std::size_t sarif_item_size(const JudgedTodo& item) {
  return 2 * item.todo->file_path.size() + item.todo->content.size() + kResultOverhead;
}

// The line number is left out, so a marker keeps its hash when lines above it come or go. Markers
// equal in path, type and content share a hash and need the occurrence to differ.
std::uint64_t sarif_marker_hash(const JudgedTodo& item, const RenderContext& context) {
  std::string uri;
  append_uri(uri, report_path(*item.todo, context));
  return hash_of({uri, item.todo->todo_type, item.todo->content});
}

// `first` means the first result of the whole report, not of a part: the parts are joined with
// nothing between them, so each later result has to bring its own separator. `occurrence` counts
// from 1 over the whole report.
void append_sarif_item(std::string& out, const JudgedTodo& item, const RenderContext& context,
                       std::uint32_t occurrence, bool first) {
  const TodoInfo& todo = *item.todo;
  std::string uri;
  append_uri(uri, report_path(todo, context));
  JsonWriter json(out, kResultDepth, !first);
  json.begin_object();
  json.field("ruleId", todo.todo_type);
  json.field("level", names_of(item.priority).level);
  json.object_field("message", "text", alert_message(todo));
  json.begin_array("locations");
  json.begin_object();
  json.begin_object("physicalLocation");
  json.begin_object("artifactLocation");
  json.field("uri", uri);
  json.field("uriBaseId", kRootId);
  json.end_object();
  json.object_field("region", "startLine", todo.line_number);
  json.end_object();
  json.end_object();
  json.end_array();
  // A type outside kMarkerTypes has no entry in the rules array, so its result carries the ruleId
  // without an index. HACK, the fourth rule, gets 3.
  auto rule = std::ranges::find(kMarkerTypes, todo.todo_type);
  if (rule != std::ranges::end(kMarkerTypes)) {
    json.field("ruleIndex", std::uint64_t(rule - std::ranges::begin(kMarkerTypes)));
  }
  std::string fingerprint;
  // Must hash the same parts in the same order as sarif_marker_hash, by which the callers count
  // the occurrences. The uri built above is used again instead of being encoded twice.
  append_fingerprint(fingerprint, hash_of({uri, todo.todo_type, todo.content}), occurrence);
  json.object_field("partialFingerprints", kFingerprintKey, fingerprint);
  json.end_object();
}

std::string render_sarif(const ReportModel& model, const RenderContext& context) {
  std::size_t size = 0;
  for (const JudgedTodo& item : model.items) size += sarif_item_size(item);
  // The counts live within one call of the lambda, so the numbers hold only if the whole range is
  // asked for at once, as assemble_sarif does.
  return assemble_sarif(model, context,
                        {size, [&](std::string& out, std::size_t begin, std::size_t end) {
                           // Equal markers of one file, told apart by their order, which lines
                           // elsewhere do not change.
                           std::unordered_map<std::uint64_t, std::uint32_t> occurrences;
                           for (std::size_t i = begin; i < end; ++i) {
                             const JudgedTodo& item = model.items[i];
                             // A new map entry starts at 0 and is raised before use, so two equal
                             // markers get 1 and 2, the same numbers render_in_parts counts.
                             append_sarif_item(out, item, context,
                                               ++occurrences[sarif_marker_hash(item, context)],
                                               i == 0);
                           }
                         }});
}

std::string assemble_sarif(const ReportModel& model, const RenderContext& context,
                           const AppendItems& items) {
  std::string out;
  // items.size covers the results alone; the rest is room for the rules and the frame around them.
  out.reserve(items.size + 8192);
  JsonWriter json(out);
  json.begin_object();
  json.field("$schema", kSchema);
  json.field("version", "2.1.0");
  json.begin_array("runs");
  json.begin_object();
  json.begin_object("tool");
  json.begin_object("driver");
  json.field("name", "notesweep");
  json.field("version", context.version);
  rules(json);
  json.end_object();
  json.end_object();
  base_ids(json, context.root_directory, !context.tree_paths.empty());

  json.begin_array("results");
  // Ask for the range once: the callback of render_in_parts empties each part as it appends it, so
  // a second call would add nothing.
  items.append(out, 0, model.items.size());
  // The results went straight into `out`, past this writer, so it has to be told that the array is
  // not empty before it closes it.
  if (!model.items.empty()) json.filled();
  json.end_array();
  json.end_object();
  json.end_array();
  json.end_object();
  out.push_back('\n');
  return out;
}

}  // namespace notesweep
