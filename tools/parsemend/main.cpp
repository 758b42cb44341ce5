#include "common/entry.hpp"
#include "parsemend.hpp"

int main() { return common::exit_status(parsemend::run()); }
