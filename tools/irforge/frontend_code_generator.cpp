/*
 * Builds Rust front-end source by filling text templates with the architecture name and
 * instruction size. The full generator and the single-part methods share the same append helpers,
 * so a part reads the same whether it is requested alone or within the whole.
 */
#include <string>
#include <utility>

#include "common/template_fill.hpp"
#include "irforge.hpp"
#include "irforge_templates.hpp"

namespace irforge {

namespace {

using common::FrontendNames;

void append_instruction_struct(std::string& out, const FrontendNames& names) {
  common::append_filled(out, templates::kInstructionStruct,
                        {{"@ARCH@", names.upper}, {"@size@", names.size}});
}

// The flag switches the field and both initializers together; a struct with only one of them would
// not compile as Rust.
void append_decoder_struct(std::string& out, const FrontendNames& names, bool with_extensions) {
  const std::string_view field = with_extensions ? templates::kExtensionField : "";
  const std::string_view init = with_extensions ? templates::kExtensionInit : "";
  common::append_filled(out, templates::kDecoderStruct,
                        {{"@ARCH@", names.upper}, {"@ext_field@", field}, {"@ext_init@", init}});
}

}  // namespace

// Inside the initializer, config names the parameter, which is moved into the member. The
// architecture is copied, so the caller's view need not outlive the generator.
FrontendCodeGenerator::FrontendCodeGenerator(CodegenConfig config, std::string_view architecture,
                                             std::uint8_t instruction_size,
                                             bool supports_compressed)
    : config(std::move(config)),
      architecture(architecture),
      instruction_size(instruction_size),
      supports_compressed(supports_compressed) {}

std::string FrontendCodeGenerator::generate_frontend_code(const common::InstructionSet&,
                                                          bool with_extensions) const {
  const FrontendNames names = common::frontend_names(architecture, instruction_size);
  std::string out;
  out.reserve(4096);
  common::append_filled(out, templates::kModuleHeader,
                        {{"@ARCH@", names.upper}, {"@arch@", names.lower}});
  // The trait text has no markers and is appended unfilled. It must accompany the decoder's
  // extension field, which names ExtensionDecoder.
  if (with_extensions) out.append(templates::kExtensionTrait);
  append_instruction_struct(out, names);
  append_decoder_struct(out, names, with_extensions);
  return out;
}

std::string FrontendCodeGenerator::generate_instruction_struct() const {
  std::string out;
  append_instruction_struct(out, common::frontend_names(architecture, instruction_size));
  return out;
}

// With extensions on, the result relies on HashMap and ExtensionDecoder being declared around it.
std::string FrontendCodeGenerator::generate_decoder_struct(bool with_extensions) const {
  std::string out;
  append_decoder_struct(out, common::frontend_names(architecture, instruction_size),
                        with_extensions);
  return out;
}

}  // namespace irforge
