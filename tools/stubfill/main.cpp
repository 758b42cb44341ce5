/*
 * Passes the arguments to the shared preview entry, whose callback runs the placeholder repairs in
 * the given mode.
 */
#include "common/entry.hpp"
#include "stubfill.hpp"

int main(int argc, char** argv) {
  return common::preview_main(argc, argv, stubfill::kCommandLine, [](common::Mode mode) {
    return common::run_repairs(stubfill::kTool, mode, common::print);
  });
}
