#include "common/entry.hpp"
#include "report_run.hpp"

int main() {
  auto found = notesweep::run({});
  if (!found) return common::exit_status(std::unexpected(found.error()));
  return common::exit_status({});
}
