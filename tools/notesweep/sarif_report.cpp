#include <algorithm>
#include <iterator>

#include <nlohmann/json.hpp>

#include "notesweep.hpp"
#include "report_formats.hpp"

namespace notesweep {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kSchema = "https://json.schemastore.org/sarif-2.1.0.json";
constexpr std::string_view kRootId = "SRCROOT";

// The SARIF level of each priority, in the order of kPriorities.
constexpr std::string_view kLevels[] = {"error", "warning", "note"};

std::string_view level_of(std::string_view priority) {
  auto found = std::ranges::find(kPriorities, priority);
  if (found == std::ranges::end(kPriorities)) return "note";
  return kLevels[found - std::ranges::begin(kPriorities)];
}

// A relative URI reference: every byte but the unreserved ones and "/" percent-encoded, so
// that "%", "#", "?", a colon in the first segment and non-ASCII names survive.
std::string uri_of(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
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
  return out;
}

// The walk joins the root and the names with "/".
std::string_view relative_to(std::string_view path, std::string_view root) {
  if (path.starts_with(root) && path.substr(root.size()).starts_with('/')) {
    path.remove_prefix(root.size() + 1);
  }
  return path;
}

Json rules() {
  const TodoClassifier classifier;
  Json out = Json::array();
  for (std::string_view type : kMarkerTypes) {
    // A marker without content keeps the priority its type gives it.
    auto [priority, category] = classifier.classify(TodoInfo{"", 0, "", std::string(type)});
    std::string text = "A // " + std::string(type) + " comment marker.";
    out.push_back({
        {"id", type},
        {"shortDescription", {{"text", text}}},
        {"defaultConfiguration", {{"level", level_of(priority)}}},
    });
  }
  return out;
}

}  // namespace

std::string render_sarif(const ReportModel& model, std::string_view root,
                         std::string_view version) {
  Json results = Json::array();
  for (const JudgedTodo& item : model.items) {
    const TodoInfo& todo = *item.todo;
    auto rule = std::ranges::find(kMarkerTypes, todo.todo_type);
    Json result = {
        {"ruleId", todo.todo_type},
        {"level", level_of(item.priority)},
        {"message", {{"text", todo.content}}},
        {"locations",
         Json::array(
             {{{"physicalLocation",
                {{"artifactLocation",
                  {{"uri", uri_of(relative_to(todo.file_path, root))}, {"uriBaseId", kRootId}}},
                 {"region", {{"startLine", todo.line_number}}}}}}})},
    };
    if (rule != std::ranges::end(kMarkerTypes)) {
      result["ruleIndex"] = rule - std::ranges::begin(kMarkerTypes);
    }
    results.push_back(std::move(result));
  }
  Json log = {
      {"$schema", kSchema},
      {"version", "2.1.0"},
      {"runs",
       Json::array({{
           {"tool",
            {{"driver", {{"name", "notesweep"}, {"version", version}, {"rules", rules()}}}}},
           {"results", std::move(results)},
       }})},
  };
  // Replacing rather than throwing on invalid UTF-8: no exception leaves a renderer.
  std::string out = log.dump(2, ' ', false, Json::error_handler_t::replace);
  out.push_back('\n');
  return out;
}

}  // namespace notesweep
