/*
 * Runs armsketch through preview_main, printing to the console; an error becomes kWriteFailure
 * with 101.
 */
#include "armsketch.hpp"
#include "common/entry.hpp"

int main(int argc, char** argv) {
  return common::preview_main(
      argc, argv, armsketch::kCommandLine,
      [](common::Mode mode) { return armsketch::run(mode, common::print); },
      common::ExitOnError(armsketch::kWriteFailure, 101));
}
