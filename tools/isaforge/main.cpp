/*
 * Reads the mode from the command line, runs the generator in it and exits with the status finish
 * returns.
 */
#include "common/entry.hpp"
#include "isaforge.hpp"

int main(int argc, char** argv) {
  return common::tool_main([&] {
    const auto mode = common::cli::preview_mode(isaforge::kCommandLine, argc, argv);
    if (!mode) return common::cli::finish(mode.error());
    return isaforge::finish(isaforge::run(*mode, common::print), *mode, common::print,
                            common::print_error);
  });
}
