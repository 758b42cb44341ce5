/*
 * Writes the SARIF log of a run. assemble_sarif lays out the document around its results: the
 * tool's rules, base URI, provenance and artifacts first, then the items through the caller's
 * callback, then the markers that only the baseline still has. append_sarif_item appends an item
 * mostly as ready-indented text while the rest goes through JsonWriter, so the two layouts must
 * agree. The numbers in a result refer to earlier lists: rule_index must count as rule_types does,
 * and artifact indexes come from sarif_artifacts, which has to run before the items are made.
 */
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "report/classifier.hpp"
#include "report/fingerprint.hpp"
#include "report/formats.hpp"
#include "report/json_writer.hpp"
#include "report/report_text.hpp"
#include "report/scope.hpp"
#include "scan/file_types.hpp"

namespace notesweep {

namespace {

constexpr std::string_view kSchema = "https://json.schemastore.org/sarif-2.1.0.json";
// The file URIs of results and artifacts are relative to this base; base_ids defines it under the
// same name.
constexpr std::string_view kRootId = "SRCROOT";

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
// Guards the count only. rules() finds a row by its type, so a marker type without a row would be
// described as one of the project's own.
static_assert(std::size(kRuleTexts) == std::size(kMarkerTypes));

// Says in prose what kPriorityTable shows in the markdown help, so a change to the words or their
// order belongs in both.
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

// For the plain-text fields, where a backtick would show as itself; the markdown help keeps them.
std::string without_backticks(std::string_view text) {
  std::string out(text);
  std::erase(out, '`');
  return out;
}

// The types with a rule, in the rules' order: the five, the --marker words, then any other
// type the results hold, each once; and the index of each.
struct RuleTypes {
  // Views into kMarkerTypes, the context's words and the model's resolved markers, which must
  // outlive this.
  std::vector<std::string_view> types;
  std::unordered_map<std::string_view, std::uint64_t> index;

  void add(std::string_view type) {
    // The index is the size before the type goes in, which is its place in `types`; a type met
    // again keeps its first index.
    if (index.emplace(type, types.size()).second) types.push_back(type);
  }
};

RuleTypes rule_types(const ReportModel& model, const RenderContext& context) {
  RuleTypes rules;
  for (std::string_view type : kMarkerTypes) rules.add(type);
  for (const std::string& word : context.marker_words) rules.add(word);
  // A baseline may hold types that this run did not look for. They come last so that they cannot
  // shift the numbers rule_index gives.
  for (const ResolvedMarker& marker : model.resolved) rules.add(marker.type);
  return rules;
}

// The rule of a marker of this run, the same as rule_types gives it: the scan finds the five
// and the --marker words only.
std::optional<std::uint64_t> rule_index(std::string_view type, const RenderContext& context) {
  auto fixed = std::ranges::find(kMarkerTypes, type);
  if (fixed != std::ranges::end(kMarkerTypes)) {
    return static_cast<std::uint64_t>(fixed - std::ranges::begin(kMarkerTypes));
  }
  std::uint64_t next = std::size(kMarkerTypes);
  const auto words = context.marker_words;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const bool listed =
        std::ranges::find(kMarkerTypes, words[i]) != std::ranges::end(kMarkerTypes) ||
        std::ranges::find(words.first(i), words[i]) != words.first(i).end();
    if (listed) continue;
    if (words[i] == type) return next;
    ++next;
  }
  return std::nullopt;
}

void rules(JsonWriter& json, const RuleTypes& types) {
  const TodoClassifier classifier;
  json.begin_array("rules");
  for (std::string_view type : types.types) {
    auto known = std::ranges::find(kRuleTexts, type, &RuleText::type);
    // A word of the project's own is found in the comments the five are found in.
    const std::string own_forms =
        "`// " + std::string(type) + "` or `/* " + std::string(type) + "`";
    const std::string own_meaning =
        "a note of the project's own kind (--marker " + std::string(type) + ")";
    // `rule` below holds only views, so the two strings above are named locals that live until the
    // round ends; a temporary would leave it dangling.
    const bool fixed = known != std::ranges::end(kRuleTexts);
    const RuleText rule{type, fixed ? known->forms : own_forms,
                        fixed ? known->meaning : own_meaning};
    // A marker without content keeps the priority its type gives it.
    const Priority base = classifier.classify(TodoInfo{.todo_type = rule.type}).priority;
    const PriorityNames& names = names_of(base);
    const std::string forms = without_backticks(rule.forms);
    const std::string full = "A " + forms + " comment marks " + std::string(rule.meaning) +
                             ". Its priority is " + std::string(names.option) + " (" +
                             std::string(names.level) + ") unless " + std::string(kPriorityRule);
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
    // The rule's default only; a result still writes its own level, since the comment's text may
    // change it.
    json.object_field("defaultConfiguration", "level", names.level);
    json.end_object();
  }
  json.end_array();
}

// The location, rule and fingerprint of a resolved marker's result, once its rule, level and
// message are out.
void location(JsonWriter& json, std::string_view uri, std::uint64_t line,
              std::optional<std::uint64_t> rule, const Fingerprint& fingerprint) {
  // Must give the same layout as append_result_location writes for items. There is no column or
  // artifact index here, as ResolvedMarker keeps only the line.
  json.begin_array("locations");
  json.begin_object();
  json.begin_object("physicalLocation");
  json.begin_object("artifactLocation");
  json.field("uri", uri);
  json.known_field("uriBaseId", kRootId);
  json.end_object();
  json.object_field("region", "startLine", line);
  json.end_object();
  json.end_object();
  json.end_array();
  if (rule) json.field("ruleIndex", *rule);
  json.begin_object("partialFingerprints");
  json.key(kFingerprintKey);
  json.plain_value([&](std::string& out) { append_fingerprint(out, fingerprint); });
  json.end_object();
}

// What a result says beyond SARIF's own fields: a baseline's state, the reference and the
// blame.
void state_and_reference(JsonWriter& json, BaselineState state, std::string_view reference,
                         const MarkerBlame* blame = nullptr) {
  if (state != BaselineState::None) json.known_field("baselineState", names_of(state).sarif);
  // Returns before the object opens, so a result with nothing to add gets no empty "properties".
  if (reference.empty() && blame == nullptr) return;
  json.begin_object("properties");
  if (!reference.empty()) json.field("reference", reference);
  if (blame != nullptr) append_blame(json, *blame);
  json.end_object();
}

// The repository and commit the paths are of: the origin's where it names one, else, with
// --blame, the commit the work tree stands on.
void provenance(JsonWriter& json, const RenderContext& context) {
  // The URI and the commit come from the same source: the scope's commit goes with the origin's
  // URL, the context's revision with the context's URI.
  const bool origin = context.scope != nullptr && !context.scope->repository.empty();
  const std::string_view revision = origin ? context.scope->commit : context.revision;
  if (!origin && revision.empty()) return;
  json.begin_array("versionControlProvenance");
  json.begin_object();
  json.field("repositoryUri", origin ? context.scope->repository : context.repository_uri);
  // An origin without a commit is still named, just without a revision.
  if (!revision.empty()) json.field("revisionId", revision);
  json.object_field("mappedTo", "uriBaseId", kRootId);
  json.end_object();
  json.end_array();
}

void base_ids(JsonWriter& json, std::string_view root_directory, bool top) {
  json.begin_object("originalUriBaseIds");
  json.begin_object(kRootId);
  if (!root_directory.empty()) {
    std::string uri = "file://";
    if (!root_directory.starts_with('/')) uri.push_back('/');
    append_uri(uri, root_directory);
    // A relative URI replaces what follows the base's last slash, so a base without a closing one
    // would lose its last directory.
    if (!uri.ends_with('/')) uri.push_back('/');
    json.field("uri", uri);
  }
  json.object_field("description", "text",
                    top ? "The top of the git work tree the scan ran in."
                        : "The directory the scan started from.");
  json.end_object();
  json.end_object();
}

void artifact_list(JsonWriter& json, const SarifArtifacts& artifacts) {
  if (artifacts.files.empty()) return;
  json.begin_array("artifacts");
  // The order must stay that of `files`, since results refer to an entry by its place.
  for (const auto& [uri, language] : artifacts.files) {
    json.begin_object();
    json.begin_object("location");
    json.field("uri", uri);
    json.field("uriBaseId", kRootId);
    json.end_object();
    json.field("sourceLanguage", language);
    json.end_object();
  }
  json.end_array();
}

}  // namespace

SarifArtifacts sarif_artifacts(const ReportModel& model, const RenderContext& context) {
  SarifArtifacts artifacts;
  // A run without typed files stops here with both lists empty; index_of then gives no index for
  // an item.
  if (std::ranges::none_of(model.items, [](const JudgedTodo& item) {
        return item.todo->file_type != kNoFileType;
      })) {
    return artifacts;
  }
  std::unordered_map<std::string, std::uint64_t> index;
  std::string uri;
  artifacts.of_item.reserve(model.items.size());
  for (const JudgedTodo& item : model.items) {
    const TodoInfo& todo = *item.todo;
    if (todo.file_type == kNoFileType) {
      // Keeps of_item as long as model.items, so that an item's place finds its own entry.
      artifacts.of_item.emplace_back();
      continue;
    }
    uri.clear();
    append_uri(uri, report_path(todo, context));
    // For a new URI the stored value is the place that the next line fills. Items in a.c, b.h and
    // a.c get 0, 1 and 0 and leave two files.
    auto [at, added] = index.try_emplace(uri, artifacts.files.size());
    if (added) artifacts.files.emplace_back(uri, kFileTypes[todo.file_type].language);
    artifacts.of_item.push_back(at->second);
  }
  return artifacts;
}

// The results' array lies in the log's object, its runs and its run.
constexpr std::size_t kResultDepth = 4;

std::size_t sarif_item_size(const JudgedTodo& item) {
  const std::size_t blame = item.blame == nullptr ? 0 : blame_size(*item.blame);
  // An estimate, not a bound: percent-encoding turns one byte into three, and JSON escapes
  // lengthen the content.
  return 2 * item.todo->file_path().size() + item.todo->content.size() + kResultOverhead + blame;
}

namespace {

// A result's location, rule and fingerprint as location() lays them out five containers deep
// (the log, its runs, the run, its results, the result): the fixed parts go in whole.
void append_result_location(std::string& out, const TodoInfo& todo, const RenderContext& context,
                            std::optional<std::uint64_t> artifact, const Fingerprint& fingerprint) {
  // The result's fields stand ten spaces in, two for each of the five containers. The text opens
  // with a comma because the rule, level and message come before it.
  out.append(
      ",\n          \"locations\": [\n            {\n              \"physicalLocation\": {\n"
      "                \"artifactLocation\": {\n                  \"uri\": \"");
  // Percent-encoded: nothing in it for JSON to escape.
  append_uri(out, report_path(todo, context));
  out.append("\",\n                  \"uriBaseId\": \"").append(kRootId).append("\"");
  if (artifact) {
    out.append(",\n                  \"index\": ");
    append_number(out, *artifact);
  }
  out.append(
      "\n                },\n                \"region\": {\n                  \"startLine\": ");
  append_number(out, todo.line_number);
  // In the run's columnKind: code points.
  if (todo.char_column != 0) {
    out.append(",\n                  \"startColumn\": ");
    append_number(out, todo.char_column);
  }
  out.append("\n                }\n              }\n            }\n          ]");
  // A type without a rule in this run leaves the key out.
  if (const auto rule = rule_index(todo.todo_type, context)) {
    out.append(",\n          \"ruleIndex\": ");
    append_number(out, *rule);
  }
  out.append(",\n          \"partialFingerprints\": {\n            \"").append(kFingerprintKey);
  out.append("\": \"");
  append_fingerprint(out, fingerprint);
  out.append("\"\n          }");
}

}  // namespace

void append_sarif_item(std::string& out, const JudgedTodo& item, const RenderContext& context,
                       const Fingerprint& fingerprint, std::optional<std::uint64_t> artifact,
                       bool first) {
  const TodoInfo& todo = *item.todo;
  // The comma goes before an item rather than after it, so items made apart can be joined as they
  // are and only the first of the list differs.
  out.append(first ? "\n        {\n          \"ruleId\": "
                   : ",\n        {\n          \"ruleId\": ");
  append_json_string(out, todo.todo_type);
  out.append(",\n          \"level\": \"").append(names_of(item.priority).level);
  out.append("\",\n          \"message\": {\n            \"text\": ");
  // Must outlive the view from alert_message, which may point into it.
  std::string spare;
  append_json_string(out, alert_message(todo, spare));
  out.append("\n          }");
  append_result_location(out, todo, context, artifact, fingerprint);
  // Tests for what state_and_reference would write, so a writer is set up only where there is
  // something to add. It carries on inside the open result, one level below the results' array.
  if (item.baseline != BaselineState::None || !todo.reference.empty() || item.blame != nullptr) {
    JsonWriter json(out, kResultDepth + 1, true);
    state_and_reference(json, item.baseline, todo.reference, item.blame);
  }
  out.append("\n        }");
}

std::string render_sarif(const ReportModel& model, const RenderContext& context) {
  return render_whole(ReportFormat::Sarif, model, context);
}

std::string assemble_sarif(const ReportModel& model, const RenderContext& context,
                           const SarifArtifacts& artifacts, const AppendItems& items) {
  std::string out;
  std::size_t resolved = 0;
  for (const ResolvedMarker& marker : model.resolved) {
    resolved += marker.uri.size() + marker.message.size() + kResultOverhead;
  }
  out.reserve(items.size + resolved + 8192);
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
  // Kept until the resolved markers below are written, which look their rule up in it.
  const RuleTypes types = rule_types(model, context);
  rules(json, types);
  json.end_object();
  json.end_object();
  base_ids(json, context.root_directory, !context.tree_paths.empty() || context.items_from_top);
  provenance(json, context);
  artifact_list(json, artifacts);
  // Only a typed run's results have columns, and only such a run has artifacts.
  if (!artifacts.files.empty()) json.field("columnKind", "unicodeCodePoints");

  json.begin_array("results");
  // The callback writes to `out` past the writer, so filled() has to tell it that the array holds
  // elements and the next one needs a comma. With no items that call must not happen, or the first
  // resolved marker would follow a stray comma.
  items.append(out, 0, model.items.size());
  if (!model.items.empty()) json.filled();
  // The baseline's markers this run no longer finds, as the baseline recorded them.
  for (const ResolvedMarker& marker : model.resolved) {
    json.begin_object();
    json.field("ruleId", marker.type);
    json.field("level", names_of(marker.priority).level);
    json.object_field("message", "text", marker.message);
    // at() finds each type because rule_types added those of all resolved markers; rule_index
    // would miss a type outside this run's words.
    location(json, marker.uri, marker.line, types.index.at(marker.type), marker.fingerprint);
    state_and_reference(json, BaselineState::Absent, marker.reference);
    json.end_object();
  }
  json.end_array();
  if (context.scope != nullptr) {
    json.begin_object("properties");
    write_scope(json, "scope", *context.scope, true);
    json.end_object();
  }
  json.end_object();
  json.end_array();
  json.end_object();
  out.push_back('\n');
  return out;
}

}  // namespace notesweep
