/*
 * Builds one architecture's instruction list; the table constructor and single additions share one
 * append path.
 */
#include "common/instruction_set.hpp"

namespace common {

InstructionSet::InstructionSet(std::string_view architecture) : architecture(architecture) {}

InstructionSet::InstructionSet(std::string_view architecture, std::span<const InstructionSpec> rows)
    : architecture(architecture) {
  // Sized up front, so the appends below never reallocate the vector.
  instructions.reserve(rows.size());
  for (const InstructionSpec& row : rows) add_instruction(row);
}

void InstructionSet::add_instruction(InstructionSpec instruction) {
  instructions.push_back(instruction);
}

}  // namespace common
