#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// One instruction that a generated decoder knows by name.
struct InstructionSpec {
  std::string mnemonic;
  std::string description;
  std::uint32_t mask;
  std::uint32_t opcode;
  // Extracts the operand fields from a word named `insn`; later lines are indented for a
  // match-arm body.
  std::string decode_snippet;
};

// One architecture's table. Records keep their insertion order; duplicates are kept, since
// the generators never search the list.
struct InstructionSet {
  std::string architecture;
  std::vector<InstructionSpec> instructions;

  explicit InstructionSet(std::string_view architecture);
  void add_instruction(InstructionSpec instruction);
};

}  // namespace common
