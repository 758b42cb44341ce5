#include "armsketch.hpp"
#include "common/entry.hpp"

int main(int argc, char** argv) {
  const auto mode = common::cli::preview_mode(armsketch::kCommandLine, argc, argv);
  if (!mode) return common::cli::finish(mode.error());
  const common::ExitOnError stop(armsketch::kWriteFailure, 101);
  return common::cli::run_status(*mode, stop(armsketch::run(*mode)));
}
