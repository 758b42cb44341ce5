/*
 * Supplies the ARM64 and RISC-V instruction records that the generator turns into match arms. The
 * records live in constant arrays, and each factory function pairs one array with its architecture
 * name. The generator takes the mnemonic and the low seven opcode bits from each record.
 */
#include "isaforge.hpp"

namespace isaforge {

namespace {

// The opcodes are whole encodings; their low seven bits are zero, so all four records share
// the arm value 0x00 in the generated match.
constexpr common::InstructionSpec kArm64[] = {
    {"ADD_IMM", "Add immediate", 0x1F000000, 0x11000000,
     "let sf = (insn >> 31) & 1;\n"
     "let imm12 = (insn >> 10) & 0xFFF;\n"
     "let rn = (insn >> 5) & 0x1F;\n"
     "let rd = insn & 0x1F;\n"
     "// 处理ADD_IMM指令"},
    {"MOVZ", "Move wide with zero", 0x7F800000, 0x52800000,
     "let hw = (insn >> 21) & 3;\n"
     "let imm16 = (insn >> 5) & 0xFFFF;\n"
     "let rd = insn & 0x1F;\n"
     "// 处理MOVZ指令"},
    {"B", "Branch unconditionally", 0xFC000000, 0x14000000,
     "let imm26 = insn & 0x03FFFFFF;\n"
     "let offset = ((imm26 << 6) as i32 >> 6) as i64 * 4;\n"
     "// 处理B指令"},
    {"RET", "Return from subroutine", 0xFFFFFC1F, 0xD65F0000, "// 处理RET指令"},
};

// Here the low seven bits differ from record to record, giving the arm values 0x37, 0x13, 0x6f and
// 0x73. The JAL snippet gathers an immediate that is scattered over the word: instruction bit 31
// moves to bit 20, bits 30 to 21 to bits 10 to 1, bit 20 to bit 11, and bits 19 to 12 stay in
// place.
constexpr common::InstructionSpec kRiscv[] = {
    {"LUI", "Load upper immediate", 0x0000007F, 0x00000037,
     "let imm = ((insn & 0xfffff000) as i32) as i64;\n"
     "let rd = ((insn >> 7) & 0x1f) as u32;\n"
     "// 处理LUI指令"},
    {"ADDI", "Add immediate", 0x0000707F, 0x00000013,
     "let imm = ((insn as i32) >> 20) as i64;\n"
     "let rs1 = ((insn >> 15) & 0x1f) as u32;\n"
     "let rd = ((insn >> 7) & 0x1f) as u32;\n"
     "// 处理ADDI指令"},
    {"JAL", "Jump and link", 0x0000007F, 0x0000006F,
     "let rd = ((insn >> 7) & 0x1f) as u32;\n"
     "let i = insn;\n"
     "let imm = (((i >> 31) & 0x1) << 20)\n"
     "    | (((i >> 21) & 0x3ff) << 1)\n"
     "    | (((i >> 20) & 0x1) << 11)\n"
     "    | (((i >> 12) & 0xff) << 12);\n"
     "// 处理JAL指令"},
    {"ECALL", "Environment call", 0x0000707F, 0x00000073, "// 处理ECALL指令"},
};

}  // namespace

common::InstructionSet create_arm64_instruction_set() { return {"ARM64", kArm64}; }

common::InstructionSet create_riscv_instruction_set() { return {"RISC-V", kRiscv}; }

}  // namespace isaforge
