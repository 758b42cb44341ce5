#include "command_line.hpp"
#include "common/entry.hpp"

int main(int argc, char** argv) {
  return common::tool_main([&] {
    auto options = notesweep::parse_command_line(argc, argv);
    if (!options) return common::cli::finish(options.error());
    auto baseline = notesweep::load_baseline(*options);
    if (!baseline) return common::cli::finish(baseline.error());
    const bool reached = common::ExitOnError()(
        notesweep::run(*options, common::print, common::print_error, std::move(*baseline)));
    return reached ? notesweep::kFailOnStatus : 0;
  });
}
