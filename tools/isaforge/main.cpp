#include <string>

#include "common/entry.hpp"
#include "isaforge.hpp"

// A failed file still lets the rest of the run finish, but a calling script must see it.
int main(int argc, char** argv) {
  const auto mode = common::cli::preview_mode(isaforge::kCommandLine, argc, argv);
  if (!mode) return common::cli::finish(mode.error());
  const isaforge::Report report = isaforge::run(*mode);
  common::print(report.output);
  bool failed = false;
  bool changed = false;
  for (const isaforge::Outcome& outcome : report.outcomes) {
    if (!outcome.result) {
      std::string line(outcome.failure);
      line.append(outcome.result.error().display());
      line.push_back('\n');
      line.append(common::backup_line(outcome.result.error()));
      common::print_error(line);
      failed = true;
    } else {
      changed = changed || *outcome.result;
      if (*mode == common::Mode::Run) common::print(outcome.success);
    }
  }
  if (*mode == common::Mode::Run) common::print(isaforge::summary());
  return failed ? 1 : common::cli::run_status(*mode, changed);
}
