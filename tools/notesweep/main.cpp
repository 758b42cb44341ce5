#include "command_line.hpp"
#include "common/entry.hpp"

int main(int argc, char** argv) {
  auto options = notesweep::parse_command_line(argc, argv);
  if (!options) return common::cli::finish(options.error());
  auto reached = notesweep::run(*options);
  if (!reached) return common::exit_status(std::unexpected(reached.error()));
  return *reached ? notesweep::kFailOnStatus : 0;
}
