#include "common/entry.hpp"
#include "stubfill.hpp"

int main() { return common::exit_status(stubfill::run()); }
