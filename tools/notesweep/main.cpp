#include "command_line.hpp"
#include "common/entry.hpp"

int main(int argc, char** argv) {
  return common::tool_main([&] {
    auto options = notesweep::parse_command_line(argc, argv);
    if (!options) return common::cli::finish(options.error());
    const bool reached =
        common::ExitOnError()(notesweep::run(*options, common::print, common::print_error));
    return reached ? notesweep::kFailOnStatus : 0;
  });
}
