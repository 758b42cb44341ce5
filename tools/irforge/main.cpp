#include "common/entry.hpp"
#include "irforge.hpp"

int main(int argc, char** argv) {
  const auto mode = common::cli::preview_mode(irforge::kCommandLine, argc, argv);
  if (!mode) return common::cli::finish(mode.error());
  const common::ExitOnError stop(irforge::kWriteFailure, 101);
  return common::cli::run_status(*mode, stop(irforge::run(*mode)));
}
