#include "common/instruction_set.hpp"

#include <utility>

namespace common {

InstructionSet::InstructionSet(std::string_view architecture) : architecture(architecture) {}

void InstructionSet::add_instruction(InstructionSpec instruction) {
  instructions.push_back(std::move(instruction));
}

}  // namespace common
