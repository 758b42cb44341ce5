// What the manual page and the guide are made from at build time, never installed: help2man
// runs it for its --help and --version, which print the whole manual text.
#include <string_view>

#include "cli/command_line.hpp"
#include "common/entry.hpp"

int main(int argc, char** argv) {
  return common::tool_main([&] {
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
      common::print(common::cli::manual_text(notesweep::kTool));
      return 0;
    }
    auto parsed = common::cli::parse(notesweep::kTool, argc, argv);
    return parsed ? 2 : common::cli::finish(parsed.error());
  });
}
