/*
 * Runs the gatemend table through run_repairs in the mode that preview_main supplies.
 */
#include "common/entry.hpp"
#include "gatemend.hpp"

int main(int argc, char** argv) {
  return common::preview_main(argc, argv, gatemend::kCommandLine, [](common::Mode mode) {
    return common::run_repairs(gatemend::kTool, mode, common::print);
  });
}
