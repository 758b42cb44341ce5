#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// One instruction that a generated decoder knows by name: a row of a constant table, whose
// texts are views into it.
struct InstructionSpec {
  std::string_view mnemonic;
  std::string_view description;
  std::uint32_t mask;
  std::uint32_t opcode;
  // Extracts the operand fields from a word named `insn`, one statement a line and no final
  // line feed; a continuation line starts with four spaces. Where it is placed, the
  // template indents the lines after the first (append_indented).
  std::string_view decode_snippet;
};

// One architecture's table. Records keep their insertion order; duplicates are kept, since
// the generators never search the list.
struct InstructionSet {
  std::string architecture;
  std::vector<InstructionSpec> instructions;

  explicit InstructionSet(std::string_view architecture);
  // The set of a table's rows, in their order.
  InstructionSet(std::string_view architecture, std::span<const InstructionSpec> rows);
  // The record's texts must outlive the set, as a table's rows do.
  void add_instruction(InstructionSpec instruction);
};

}  // namespace common
