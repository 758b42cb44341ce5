#include "common/entry.hpp"
#include "notesweep.hpp"

int main() { return common::exit_status(notesweep::run()); }
