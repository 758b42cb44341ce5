/*
 * Runs the buildmend table through run_repairs in the mode that preview_main supplies.
 */
#include "buildmend.hpp"
#include "common/entry.hpp"

int main(int argc, char** argv) {
  return common::preview_main(argc, argv, buildmend::kCommandLine, [](common::Mode mode) {
    return common::run_repairs(buildmend::kTool, mode, common::print);
  });
}
