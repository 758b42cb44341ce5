#include "common/entry.hpp"
#include "gatemend.hpp"

int main(int argc, char** argv) {
  const auto mode = common::cli::preview_mode(gatemend::kCommandLine, argc, argv);
  if (!mode) return common::cli::finish(mode.error());
  const bool changed = common::ExitOnError()(common::run_repairs(gatemend::kTool, *mode));
  return common::cli::run_status(*mode, changed);
}
