#include "common/entry.hpp"
#include "parsemend.hpp"

int main(int argc, char** argv) {
  const auto mode = common::cli::preview_mode(parsemend::kCommandLine, argc, argv);
  if (!mode) return common::cli::finish(mode.error());
  const bool changed = common::ExitOnError()(common::run_repairs(parsemend::kTool, *mode));
  return common::cli::run_status(*mode, changed);
}
