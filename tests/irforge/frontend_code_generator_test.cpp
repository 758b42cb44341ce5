/*
 * Checks the Rust source text that FrontendCodeGenerator emits, without compiling it. Whole
 * outputs are compared with golden files, while single parts are checked as runs of consecutive
 * lines, so a failure points at the fragment that moved. Each test makes its own generator and
 * shares no state with the others, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "golden.hpp"
#include "irforge.hpp"
#include "same_text.hpp"
#include "workspace.hpp"

namespace {

using testing_support::golden;
using testing_support::lines_of;

using common::InstructionSet;
using irforge::FrontendCodeGenerator;

// Whether `wanted` occur as whole lines in this order, each straight after the one before.
bool has_lines_in_a_row(std::string_view text, const std::vector<std::string>& wanted) {
  const std::vector<std::string> lines = lines_of(text);
  // Lines must match in full, indentation and trailing text included, and a gap between two wanted
  // lines is a mismatch.
  return std::search(lines.begin(), lines.end(), wanted.begin(), wanted.end()) != lines.end();
}

FrontendCodeGenerator entry_generator(std::uint8_t size = 4) {
  return FrontendCodeGenerator({"aarch64", "8.0", 2, true}, "ARM64", size, false);
}

TEST(GenerateFrontendCode, GivesTheWholeFileWithAndWithoutExtensions) {
  struct Case {
    bool with_extensions;
    std::string_view file;
    // Sizes are in bytes, not characters, so each Chinese character in the output counts more than
    // once. Both numbers must be updated together with the golden file.
    std::size_t bytes, line_feeds;
  };
  const Case cases[] = {
      {true, "arm64_frontend_standalone.rs", 2555, 106},
      {false, "arm64_frontend_without_extensions.rs", 2177, 97},
  };
  const FrontendCodeGenerator generator = entry_generator();
  for (const Case& c : cases) {
    const std::string code =
        generator.generate_frontend_code(InstructionSet("ARM64"), c.with_extensions);
    EXPECT_EQ(code.size(), c.bytes) << c.file;
    EXPECT_EQ(std::count(code.begin(), code.end(), '\n'), c.line_feeds) << c.file;
    EXPECT_SAME_TEXT(code, golden(GOLDEN_DIR, c.file));
    // The two structs close the file in this order, with nothing between or after them, and read
    // exactly as when generated on their own.
    EXPECT_TRUE(code.ends_with(generator.generate_instruction_struct() +
                               generator.generate_decoder_struct(c.with_extensions)));
    EXPECT_EQ(common::contains(code, "extension_decoders"), c.with_extensions);
    EXPECT_EQ(common::contains(code, "pub trait ExtensionDecoder"), c.with_extensions);
    for (std::string_view absent : {"IROp", "decode_insn", "b.push"}) {
      EXPECT_FALSE(common::contains(code, absent)) << absent;
    }
  }
}

TEST(GenerateFrontendCode, DoesNotConsultTheSet) {
  InstructionSet set("RISC-V");
  // Had the set been read, its name or the b.push text would show up and break the match with the
  // ARM64 golden file.
  set.add_instruction({"LUI", "Load upper immediate", 0x7F, 0x37, "b.push(IROp::Lui);"});
  const FrontendCodeGenerator generator = entry_generator();
  EXPECT_EQ(generator.generate_frontend_code(set, true),
            golden(GOLDEN_DIR, "arm64_frontend_standalone.rs"));
}

TEST(GenerateDecoderStruct, PutsTheExtensionLinesAfterTheirCacheLines) {
  const std::string with = entry_generator().generate_decoder_struct(true);
  EXPECT_TRUE(has_lines_in_a_row(with, {"impl ARM64Decoder {"}));
  // The comment sits on the same line as the cache field, so a line break before it would fail
  // here. The closing brace pins the extension map as the last field.
  EXPECT_TRUE(has_lines_in_a_row(
      with, {"    cache_size_limit: usize,    /// 扩展指令解码器",
             "    pub extension_decoders: HashMap<String, Box<dyn ExtensionDecoder>>,", "}"}));
  // The limits 1024 and 0 tell two initialisers apart, and both must fill the extra field.
  EXPECT_TRUE(
      has_lines_in_a_row(with, {"            cache_size_limit: 1024,",
                                "            extension_decoders: HashMap::new(),", "        }"}));
  EXPECT_TRUE(
      has_lines_in_a_row(with, {"            cache_size_limit: 0,",
                                "            extension_decoders: HashMap::new(),", "        }"}));

  // With the brace straight after each cache line, neither an extension line nor a blank one can
  // remain.
  const std::string without = entry_generator().generate_decoder_struct(false);
  EXPECT_TRUE(has_lines_in_a_row(without, {"    cache_size_limit: usize,", "}"}));
  EXPECT_TRUE(has_lines_in_a_row(without, {"            cache_size_limit: 1024,", "        }"}));
  EXPECT_TRUE(has_lines_in_a_row(without, {"            cache_size_limit: 0,", "        }"}));
}

TEST(GenerateInstructionStruct, WritesTheWidthAndTheNameIntoTheSizeMethod) {
  EXPECT_TRUE(has_lines_in_a_row(
      entry_generator().generate_instruction_struct(),
      {"    fn size(&self) -> u8 {", "        4 // ARM64 指令固定 4 字节", "    }"}));
  // The third argument, 2, gives both the returned number and the one in the comment, and risc-v
  // is upper-cased to RISC-V.
  const std::string other =
      FrontendCodeGenerator({}, "risc-v", 2, true).generate_instruction_struct();
  EXPECT_TRUE(has_lines_in_a_row(other, {"        2 // RISC-V 指令固定 2 字节"}));
  EXPECT_TRUE(has_lines_in_a_row(other, {"impl Instruction for RISC-VInstruction {"}));
  EXPECT_TRUE(has_lines_in_a_row(other, {"pub struct RISC-VInstruction {"}));
}

TEST(GenerateFrontendCode, FormsTheModuleNamesByCaseMapping) {
  // Upper-casing ß gives two letters, SS, so a mapping that works one character at a time would
  // fail here.
  const std::vector<std::string> lines =
      lines_of(FrontendCodeGenerator({}, "straße", 4, false)
                   .generate_frontend_code(InstructionSet(""), false));
  EXPECT_EQ(lines[0], "//! # vm-frontend-straße - STRASSE 前端解码器");
  EXPECT_EQ(lines[2], "//! 提供 STRASSE 架构的指令解码器，将 STRASSE 机器码转换为 VM IR。");
  // The module path joins its words with underscores where the title uses hyphens, and both keep
  // the name in lower case.
  EXPECT_EQ(lines[7], "//! use vm_frontend_straße::STRASSEDecoder;");
  EXPECT_EQ(lines[8], "//! use vm_core::Decoder;");
  EXPECT_EQ(lines[10], "//! let mut decoder = STRASSEDecoder::new();");
  EXPECT_EQ(lines[11], "//! let block = decoder.decode(&mmu, 0x1000)?;");
}

}  // namespace
