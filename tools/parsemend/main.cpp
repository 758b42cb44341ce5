/*
 * Hands the command line to the shared preview entry, whose callback runs the repair table in the
 * given mode.
 */
#include "common/entry.hpp"
#include "parsemend.hpp"

int main(int argc, char** argv) {
  return common::preview_main(argc, argv, parsemend::kCommandLine, [](common::Mode mode) {
    return common::run_repairs(parsemend::kTool, mode, common::print);
  });
}
