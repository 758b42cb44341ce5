/*
 * Generates one ARM64 front-end with extension support, then lets print_and_emit print it and
 * update the output file according to the mode.
 */
#include <string>

#include "common/generated_file.hpp"
#include "irforge.hpp"

namespace irforge {

namespace {

// The records name the IR operations a decoding section would emit; the generated text
// does not use them yet.
constexpr common::InstructionSpec kInstructions[] = {
    {"ADD_IMM", "Add immediate", 0x1F000000, 0x11000000,
     "let sf = (insn >> 31) & 1;\n"
     "let imm12 = (insn >> 10) & 0xFFF;\n"
     "let rn = (insn >> 5) & 0x1F;\n"
     "let rd = insn & 0x1F;\n"
     "b.push(IROp::AddImm { dst: rd, src: rn, imm: imm12 as i64 });"},
    {"MOVZ", "Move wide with zero", 0x7F800000, 0x52800000,
     "let hw = (insn >> 21) & 3;\n"
     "let imm16 = (insn >> 5) & 0xFFFF;\n"
     "let rd = insn & 0x1F;\n"
     "let val = (imm16 as u64) << (hw * 16);\n"
     "b.push(IROp::MovImm { dst: rd, imm: val });"},
};

// Shared by the help's file list and the write in run, so both name the same file.
constexpr std::string_view kPath = "arm64_frontend_standalone.rs";
constexpr common::FileUse kFiles[] = {{kPath, common::kWrittenWhole}};
constexpr std::string_view kDescription =
    "Generates one ARM64 front-end whose instruction type implements the workspace's "
    "Instruction trait, whose cache holds IRBlocks and which carries an ExtensionDecoder "
    "registry, and prints it followed by a line feed.";

}  // namespace

const common::cli::Tool kCommandLine =
    common::cli::preview_tool("irforge", common::cli::kGeneratorRunFrom, kFiles, kDescription,
                              common::cli::kStoppingExitStatuses);

common::FsResult<bool> run(common::Mode mode, common::Sink out) {
  const common::InstructionSet set("ARM64", kInstructions);
  // Of these arguments only the name and the 4 reach the text: ARM64 fills the type names, and 4
  // becomes the result of the generated size method.
  const FrontendCodeGenerator generator({"aarch64", "8.0", 2, true}, "ARM64", 4, false);
  // Passing true brings in the trait, the registry field and its initializers. The set satisfies
  // the signature and does not affect the result.
  std::string code = generator.generate_frontend_code(set, true);
  return common::print_and_emit(std::string(kPath), code, mode, out);
}

}  // namespace irforge
