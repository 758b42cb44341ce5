// Whatever bytes the records hold, the JSON and SARIF forms are valid JSON; the JSON form is
// the document a whole DOM would dump; every SARIF URI is a plain relative reference; both
// read back as a baseline against which every marker is unchanged; each marker is one GitHub
// workflow command on one line.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "baseline/compare.hpp"
#include "common/text_utf8.hpp"
#include "reference.hpp"
#include "report/formats.hpp"
#include "scan/file_types.hpp"
// Shared with the unit test of the JSON form.
#include "../tests/notesweep/whole_document.hpp"

namespace {

using Json = nlohmann::ordered_json;

// Records from the input: fields split at NUL bytes, four to a record (path, content, type,
// the path's bytes), the line number from the path's length and the file type from the
// content's.
// The records' texts are views of the input, which outlives them.
notesweep::Records records_of(std::string_view input) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t end = input.find('\0', start);
    fields.push_back(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  notesweep::Records out;
  for (std::size_t i = 0; i < fields.size(); i += 4) {
    auto field = [&](std::size_t k) {
      return i + k < fields.size() ? fields[i + k] : std::string_view();
    };
    // A file type from the content's length, or none.
    const std::size_t type = field(1).size() % (notesweep::kFileTypeCount + 1);
    out.begin_file(field(0), field(3));
    out.add(field(0).size() * 7919u, field(1), field(2), {},
            type == notesweep::kFileTypeCount ? notesweep::kNoFileType
                                              : static_cast<std::uint8_t>(type));
  }
  return out;
}

bool plain_uri(std::string_view uri) {
  for (std::size_t i = 0; i < uri.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(uri[i]);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') ||
                            std::string_view("-._~/").find(c) != std::string_view::npos;
    if (unreserved) continue;
    if (c != '%' || i + 2 >= uri.size() || !std::isxdigit(uri[i + 1]) ||
        !std::isxdigit(uri[i + 2])) {
      return false;
    }
    i += 2;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using reference::require;
  const notesweep::Records todos = records_of(reference::as_text(data, size));
  const notesweep::ReportModel model = notesweep::build_model(todos.list());

  const std::string json = notesweep::render_json(model);
  require(Json::accept(json), "the JSON form is valid JSON");
  require(json == testing_support::dumped_whole(model), "the JSON form is what a whole DOM dumps");

  // Both roots the walk uses, one an input: the log is long (its rules' help) to parse.
  const std::string_view root = size % 2 == 0 ? ".." : ".";
  {
    const std::string sarif = notesweep::render_sarif(model, {root, "/w\xFF\"", "1"});
    const Json log = Json::parse(sarif, nullptr, false);
    require(!log.is_discarded(), "the SARIF form is valid JSON");
    const Json& results = log["runs"][0]["results"];
    require(results.size() == todos.size(), "one SARIF result per record");
    for (const Json& result : results) {
      const Json& location = result["locations"][0]["physicalLocation"]["artifactLocation"];
      const std::string uri = location["uri"];
      require(plain_uri(uri), "a SARIF URI is made of unreserved bytes and escapes");
      if (location.contains("index")) {
        const Json& artifact = log["runs"][0]["artifacts"][location["index"].get<std::size_t>()];
        require(artifact["location"]["uri"] == uri, "a result's artifact is its own file");
      }
      const std::string message = result["message"]["text"];
      require(!message.empty(), "a SARIF message is never empty");
    }

    // Either form, read back as a baseline, holds every marker of the run that wrote it. JSON
    // keeps only UTF-8, as the scan's records always are.
    const bool utf8 = std::ranges::all_of(todos, [](const notesweep::TodoInfo& todo) {
      return common::is_valid_utf8(todo.file_path()) && common::is_valid_utf8(todo.content) &&
             common::is_valid_utf8(todo.todo_type);
    });
    for (const std::string* form : {&json, &sarif}) {
      if (form == &json && !utf8) continue;
      std::string reason;
      auto baseline = notesweep::parse_baseline(*form, reason);
      require(baseline.has_value(), "a report of this tool reads back as a baseline");
      notesweep::ReportModel again = notesweep::build_model(todos.list());
      notesweep::compare_with_baseline(again, std::move(*baseline), {root, "", "1"});
      const auto unchanged = [](const notesweep::JudgedTodo& item) {
        return item.baseline == notesweep::BaselineState::Unchanged;
      };
      require(again.resolved.empty() && std::ranges::all_of(again.items, unchanged),
              "against its own report every marker is unchanged");
    }

    const std::string github = notesweep::render_github(model, {root, "", "1"});
    std::size_t lines = 0;
    for (char c : github) lines += c == '\n';
    require(lines == todos.size() + 1 && github.find('\r') == std::string::npos,
            "one workflow command per line and per record, and the closing count");
    require(std::ranges::all_of(github,
                                [](char c) {
                                  const auto b = static_cast<unsigned char>(c);
                                  return c == '\n' || (b >= 0x20 && b != 0x7F);
                                }) &&
                common::is_valid_utf8(github),
            "workflow commands carry no control character and no invalid UTF-8");
  }
  return 0;
}
