/*
 * Builds Rust front-end source from templates, including a decode section with one match arm per
 * instruction record. Full generation appends the header, instruction struct, decoder struct and
 * decode section in that order. The single-part methods call the same helpers, so their text
 * agrees with the full output, and saving writes exactly what full generation returns.
 */
#include <string>

#include "common/fs.hpp"
#include "common/template_fill.hpp"
#include "isaforge.hpp"
#include "isaforge_templates.hpp"

namespace isaforge {

namespace {

using common::FrontendNames;

void append_header(std::string& out, const FrontendNames& names) {
  common::append_filled(out, templates::kModuleHeader,
                        {{"@ARCH@", names.upper}, {"@arch@", names.lower}});
}

void append_instruction_struct(std::string& out, const FrontendNames& names) {
  common::append_filled(out, templates::kInstructionStruct, {{"@ARCH@", names.upper}});
}

void append_decoder_struct(std::string& out, const FrontendNames& names) {
  common::append_filled(out, templates::kDecoderStruct, {{"@ARCH@", names.upper}});
}

// The arms are collected first, in the order of the set, and then inserted into the decode
// template as one value. An empty set yields no arms.
void append_decode_impl(std::string& out, const FrontendNames& names,
                        const common::InstructionSet& set) {
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string arms;
  for (const common::InstructionSpec& instruction : set.instructions) {
    // Keeps the low seven bits, so the value is at most 0x7f and both digit lookups stay inside
    // kHex. For 0x0000006F the digits are 6 and f.
    const std::uint32_t op = instruction.opcode & 0x7F;
    // The array has no terminating null, so the view built from it must state its length of 2.
    const char digits[] = {kHex[op >> 4], kHex[op & 0xF]};
    common::append_filled(
        arms, templates::kMnemonicArm,
        {{"@op@", std::string_view(digits, 2)}, {"@mnemonic@", instruction.mnemonic}});
  }
  common::append_filled(out, templates::kDecodeImpl,
                        {{"@ARCH@", names.upper}, {"@arms@", arms}, {"@size@", names.size}});
}

}  // namespace

FrontendCodeGenerator::FrontendCodeGenerator(std::string_view architecture,
                                             std::uint8_t instruction_size,
                                             bool supports_compressed)
    : architecture(architecture),
      instruction_size(instruction_size),
      supports_compressed(supports_compressed) {}

std::string FrontendCodeGenerator::generate_frontend_code(const common::InstructionSet& set) const {
  const FrontendNames names = common::frontend_names(architecture, instruction_size);
  std::string out;
  // Only a capacity hint; longer output makes the string grow.
  out.reserve(4096);
  append_header(out, names);
  append_instruction_struct(out, names);
  append_decoder_struct(out, names);
  append_decode_impl(out, names, set);
  return out;
}

std::string FrontendCodeGenerator::generate_instruction_struct() const {
  std::string out;
  append_instruction_struct(out, common::frontend_names(architecture, instruction_size));
  return out;
}

std::string FrontendCodeGenerator::generate_decoder_struct() const {
  std::string out;
  append_decoder_struct(out, common::frontend_names(architecture, instruction_size));
  return out;
}

std::string FrontendCodeGenerator::generate_decode_impl(const common::InstructionSet& set) const {
  std::string out;
  append_decode_impl(out, common::frontend_names(architecture, instruction_size), set);
  return out;
}

// Generates the complete text before write_file is called, and passes that call's result straight
// to the caller.
common::FsResult<void> FrontendCodeGenerator::save_to_file(const common::InstructionSet& set,
                                                           const std::string& path) const {
  return common::write_file(path, generate_frontend_code(set));
}

}  // namespace isaforge
