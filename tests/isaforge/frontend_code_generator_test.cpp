/*
 * Checks the Rust text that FrontendCodeGenerator writes, whole against golden files and piece by
 * piece where a single rule is at stake. The two built-in instruction sets are checked first, as
 * their records feed most later cases. They then go through the generator, as a complete source
 * file and as the decode section alone, with small hand-made sets for inputs that the built-in
 * ones lack. The last test saves the result in a temporary directory and provokes two write
 * errors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "common/template_fill.hpp"
#include "common/text.hpp"
#include "golden.hpp"
#include "isaforge.hpp"
#include "isaforge_templates.hpp"
#include "same_text.hpp"
#include "workspace.hpp"

namespace {

using testing_support::golden;
using testing_support::lines_of;
using testing_support::replaced;

using common::InstructionSet;
using isaforge::FrontendCodeGenerator;

// From the match's opening line to the line after its closing brace.
std::vector<std::string> match_lines(std::string_view text) {
  const std::vector<std::string> lines = lines_of(text);
  auto first = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("        let mnemonic = match opcode {");
  });
  // The search starts at the opening line itself: an empty set gives `match opcode {}` on one
  // line, and then first and last are the same. Arms end in a comma, except the last, which
  // carries the closing brace.
  auto last =
      std::find_if(first, lines.end(), [](const std::string& line) { return line.ends_with("}"); });
  // Without an opening line the second search has an empty range and ends at lines.end() too. The
  // second condition keeps last + 2 from going past the end when the brace is on the last line.
  if (last == lines.end() || last + 1 == lines.end()) return {};
  return {first, last + 2};
}

// Order matters beyond this test: others take records by index, such as instructions[3] for RET
// and ECALL, and the match arms come out in the same order.
TEST(BuiltInSets, HoldTheirRecordsInTableOrder) {
  struct Row {
    std::string_view mnemonic, description;
    std::uint32_t mask, opcode;
  };
  struct Case {
    InstructionSet set;
    std::string_view architecture;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {isaforge::create_arm64_instruction_set(),
       "ARM64",
       {{"ADD_IMM", "Add immediate", 0x1F000000, 0x11000000},
        {"MOVZ", "Move wide with zero", 0x7F800000, 0x52800000},
        {"B", "Branch unconditionally", 0xFC000000, 0x14000000},
        {"RET", "Return from subroutine", 0xFFFFFC1F, 0xD65F0000}}},
      {isaforge::create_riscv_instruction_set(),
       "RISC-V",
       {{"LUI", "Load upper immediate", 0x0000007F, 0x00000037},
        {"ADDI", "Add immediate", 0x0000707F, 0x00000013},
        {"JAL", "Jump and link", 0x0000007F, 0x0000006F},
        {"ECALL", "Environment call", 0x0000707F, 0x00000073}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.set.architecture, c.architecture);
    // An ASSERT, since the loop below indexes the set's records by the positions of the expected
    // rows.
    ASSERT_EQ(c.set.instructions.size(), c.rows.size()) << c.architecture;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      const common::InstructionSpec& instruction = c.set.instructions[i];
      EXPECT_EQ(instruction.mnemonic, c.rows[i].mnemonic);
      EXPECT_EQ(instruction.description, c.rows[i].description);
      EXPECT_EQ(instruction.mask, c.rows[i].mask) << instruction.mnemonic;
      EXPECT_EQ(instruction.opcode, c.rows[i].opcode) << instruction.mnemonic;
    }
  }
}

// A record's decode_snippet as it stands in a match arm's body: the lines after the first
// indented as the template indents them.
std::string indented_snippet(const common::InstructionSpec& instruction) {
  std::string text;
  common::append_indented(text, instruction.decode_snippet, isaforge::templates::kArmBodyIndent);
  return text;
}

// The rows hold the snippets without the template's indentation; placed, they are the
// texts as a match arm's body holds them.
TEST(BuiltInSets, SnippetsAreIndentedForAMatchArm) {
  const InstructionSet arm64 = isaforge::create_arm64_instruction_set();
  const InstructionSet riscv = isaforge::create_riscv_instruction_set();
  const struct {
    // Refers into arm64 or riscv above, so both sets have to outlive the cases.
    const common::InstructionSpec& instruction;
    std::string_view placed;
  } cases[] = {
      {arm64.instructions[3], "// 处理RET指令"},
      {riscv.instructions[3], "// 处理ECALL指令"},
      {arm64.instructions[1],
       "let hw = (insn >> 21) & 3;\n"
       "                let imm16 = (insn >> 5) & 0xFFFF;\n"
       "                let rd = insn & 0x1F;\n"
       "                // 处理MOVZ指令"},
      {riscv.instructions[2],
       "let rd = ((insn >> 7) & 0x1f) as u32;\n"
       "                let i = insn;\n"
       "                let imm = (((i >> 31) & 0x1) << 20)\n"
       "                    | (((i >> 21) & 0x3ff) << 1)\n"
       "                    | (((i >> 20) & 0x1) << 11)\n"
       "                    | (((i >> 12) & 0xff) << 12);\n"
       "                // 处理JAL指令"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(indented_snippet(c.instruction), c.placed) << c.instruction.mnemonic;
  }
  // The table places four of the eight snippets. This loop covers all eight: each has to close
  // with the comment naming its own mnemonic, so one copied to the wrong record fails.
  for (const InstructionSet* set : {&arm64, &riscv}) {
    for (const auto& instruction : set->instructions) {
      EXPECT_TRUE(instruction.decode_snippet.ends_with("// 处理" +
                                                       std::string(instruction.mnemonic) + "指令"));
    }
  }
}

TEST(GenerateFrontendCode, GivesTheWholeFileForBothBuiltInArchitectures) {
  struct Case {
    FrontendCodeGenerator generator;
    InstructionSet set;
    std::string_view file;
    // These counts stand apart from the golden files. If a golden file were rewritten from changed
    // output, the text comparison would pass, but a changed length would still fail here.
    std::size_t bytes, line_feeds;
  };
  const Case cases[] = {
      {{"ARM64", 4, false},
       isaforge::create_arm64_instruction_set(),
       "arm64_frontend_generated.rs",
       3535,
       133},
      {{"RISC-V", 4, true},
       isaforge::create_riscv_instruction_set(),
       "riscv_frontend_generated.rs",
       3553,
       133},
  };
  for (const Case& c : cases) {
    const std::string code = c.generator.generate_frontend_code(c.set);
    EXPECT_EQ(code.size(), c.bytes) << c.file;
    EXPECT_EQ(std::count(code.begin(), code.end(), '\n'), c.line_feeds) << c.file;
    EXPECT_SAME_TEXT(code, golden(GOLDEN_DIR, c.file));
    // Sections follow one another with nothing between them.
    const std::string sections = c.generator.generate_instruction_struct() +
                                 c.generator.generate_decoder_struct() +
                                 c.generator.generate_decode_impl(c.set);
    EXPECT_TRUE(code.ends_with(sections)) << c.file;
    // What is left in front of the sections is the header, which has to stop after its last import
    // and one blank line.
    EXPECT_TRUE(code.substr(0, code.size() - sections.size()).ends_with("HashMap;\n\n"));
    EXPECT_EQ(c.generator.generate_frontend_code(c.set), code) << "a second call differs";
  }
}

// An arm's number is the opcode's low seven bits as two lower-case hex digits. The ARM64 opcodes
// have their set bits higher up, so 0x11000000 & 0x7F gives 0x00, while JAL's 0x6F passes
// unchanged. The closing brace follows the last arm's comma without a line break.
TEST(GenerateDecodeImpl, WritesOneArmPerRecordFromTheLowSevenBits) {
  EXPECT_EQ(match_lines(FrontendCodeGenerator("ARM64", 4, false)
                            .generate_decode_impl(isaforge::create_arm64_instruction_set())),
            (std::vector<std::string>{"        let mnemonic = match opcode {",
                                      "            0x00 => \"ADD_IMM\",",
                                      "            0x00 => \"MOVZ\",", "            0x00 => \"B\",",
                                      "            0x00 => \"RET\",}", ""}));
  EXPECT_EQ(match_lines(FrontendCodeGenerator("RISC-V", 4, true)
                            .generate_decode_impl(isaforge::create_riscv_instruction_set())),
            (std::vector<std::string>{
                "        let mnemonic = match opcode {", "            0x37 => \"LUI\",",
                "            0x13 => \"ADDI\",", "            0x6f => \"JAL\",",
                "            0x73 => \"ECALL\",}", ""}));

  InstructionSet set("ignored");
  // 0xFFFFFF85 & 0x7F is 0x05, so bit 7 is dropped with the higher ones, and 0x0A in the next
  // record shows the zero padding. The mnemonic has to arrive as it is, its quote not escaped and
  // its @size@ not filled in. Using it twice shows that equal mnemonics are not merged.
  set.add_instruction({"X\"@size@", "", 0, 0xFFFFFF85, ""});
  set.add_instruction({"X\"@size@", "", 0, 0x0A, ""});
  EXPECT_EQ(match_lines(FrontendCodeGenerator("A", 4, false).generate_decode_impl(set)),
            (std::vector<std::string>{"        let mnemonic = match opcode {",
                                      "            0x05 => \"X\"@size@\",",
                                      "            0x0a => \"X\"@size@\",}", ""}));
}

TEST(GenerateDecodeImpl, AnEmptySetGivesAnEmptyMatch) {
  const std::string code =
      FrontendCodeGenerator("ARM64", 4, false).generate_frontend_code(InstructionSet("ARM64"));
  EXPECT_EQ(match_lines(code),
            (std::vector<std::string>{"        let mnemonic = match opcode {}", ""}));
  // Taking these four arms out of the golden text has to give the empty set's file, so the records
  // reach the file through the arms and nowhere else. The string stops before the closing brace,
  // which leaves `{}` on one line.
  const std::string arms =
      "\n            0x00 => \"ADD_IMM\",\n            0x00 => \"MOVZ\","
      "\n            0x00 => \"B\",\n            0x00 => \"RET\",";
  EXPECT_SAME_TEXT(code, replaced(golden(GOLDEN_DIR, "arm64_frontend_generated.rs"), arms, ""));
}

TEST(GenerateDecodeImpl, WritesTheWidthInItsFourPlacesOnly) {
  const InstructionSet set = isaforge::create_riscv_instruction_set();
  const std::string four = FrontendCodeGenerator("RISC-V", 4, true).generate_decode_impl(set);
  const std::string two = FrontendCodeGenerator("RISC-V", 2, true).generate_decode_impl(set);
  // Each @ is swapped for a width before the search, so `i += @;` is looked up as `i += 4;` and `i
  // += 2;`. The last check makes sure that the 4 is gone and not merely joined by a 2.
  for (std::string_view place :
       {"pc + @", "if i + @ > data.len() {", "i += @;", "current_pc += @;"}) {
    EXPECT_TRUE(common::contains(four, replaced(place, "@", "4"))) << place;
    EXPECT_TRUE(common::contains(two, replaced(place, "@", "2"))) << place;
    EXPECT_FALSE(common::contains(two, replaced(place, "@", "4"))) << place;
  }
  // The width has to be the only difference. This also means that the text for width 2 may hold no
  // other 2 after a space, since that would be changed as well and break the match.
  EXPECT_EQ(replaced(two, " 2", " 4"), four);
  EXPECT_TRUE(common::contains(two, "                data[i+3]\n"));
}

TEST(GenerateFrontendCode, FormsEveryNameFromTheArchitectureByCaseMappingOnly) {
  struct Case {
    std::string_view architecture;
    std::string_view first_line, use_line, decoder;
  };
  // RISC-V keeps its hyphen in module and type names alike. In straße one letter becomes two, as
  // the upper case of ß is SS, so a mapping letter by letter would not do.
  const Case cases[] = {
      {"RISC-V", "//! # vm-frontend-risc-v - RISC-V 前端解码器",
       "//! use vm_frontend_risc-v::RISC-VDecoder;", "pub struct RISC-VDecoder {"},
      {"arm64", "//! # vm-frontend-arm64 - ARM64 前端解码器",
       "//! use vm_frontend_arm64::ARM64Decoder;", "pub struct ARM64Decoder {"},
      {"straße", "//! # vm-frontend-straße - STRASSE 前端解码器",
       "//! use vm_frontend_straße::STRASSEDecoder;", "pub struct STRASSEDecoder {"},
  };
  for (const Case& c : cases) {
    // The set's architecture is empty, so the names found below can only come from the generator's
    // own.
    const std::string code =
        FrontendCodeGenerator(c.architecture, 4, false).generate_frontend_code(InstructionSet(""));
    const std::vector<std::string> lines = lines_of(code);
    EXPECT_EQ(lines[0], c.first_line);
    EXPECT_EQ(lines[7], c.use_line);
    EXPECT_TRUE(common::contains(code, std::string("\n") + std::string(c.decoder) + "\n"));
    // Computed here but spelled out in the table above, so an error in the mapping itself shows up
    // there.
    const std::string upper = common::to_upper(c.architecture);
    for (std::string_view place :
         {"impl @Instruction {", "impl Default for @Decoder {", "-> @Instruction {",
          "@Instruction::new(mnemonic", "Vec<@Instruction>"}) {
      EXPECT_TRUE(common::contains(code, replaced(place, "@", upper))) << place;
    }
  }
}

TEST(SaveToFile, ReplacesTheFileWholeAndPassesTheErrorOn) {
  testing_support::TempDir dir;
  const FrontendCodeGenerator generator("RISC-V", 4, true);
  const InstructionSet set = isaforge::create_riscv_instruction_set();
  const std::string path = dir / "out.rs";
  // 8000 bytes are more than the 3553 to be written, so a save that did not cut the old file would
  // leave x's at its end.
  testing_support::write_file(path, std::string(8000, 'x'));
  ASSERT_TRUE(generator.save_to_file(set, path));
  EXPECT_SAME_TEXT(testing_support::read_file(path),
                   golden(GOLDEN_DIR, "riscv_frontend_generated.rs"));

  // A directory in the file's place gives EISDIR, and a missing parent folder gives ENOENT, as it
  // is not created on the way. The caller gets the system's error number in both cases.
  testing_support::make_dirs(dir / "taken.rs");
  EXPECT_EQ(generator.save_to_file(set, dir / "taken.rs").error(), common::FsError::os(EISDIR));
  EXPECT_EQ(generator.save_to_file(set, dir / "missing/out.rs").error(),
            common::FsError::os(ENOENT));
}

}  // namespace
