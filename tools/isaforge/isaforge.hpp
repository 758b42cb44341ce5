#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/fs_error.hpp"
#include "common/instruction_set.hpp"

namespace isaforge {

common::InstructionSet create_arm64_instruction_set();
common::InstructionSet create_riscv_instruction_set();

// Turns an architecture name, a width and a set into the text of one decoder front-end.
// Every operation is a pure function of the fields and the set.
struct FrontendCodeGenerator {
  FrontendCodeGenerator(std::string_view architecture, std::uint8_t instruction_size,
                        bool supports_compressed);

  std::string generate_frontend_code(const common::InstructionSet& set) const;
  std::string generate_instruction_struct() const;
  std::string generate_decoder_struct() const;
  std::string generate_decode_impl(const common::InstructionSet& set) const;
  [[nodiscard]] common::FsResult<void> save_to_file(const common::InstructionSet& set,
                                                    const std::string& path) const;

  std::string architecture;
  std::uint8_t instruction_size;
  // Carried for the architecture's 16-bit form; the generated text does not depend on it.
  bool supports_compressed;
};

// Writes both front-ends and prints the outcome of each and the summary. Returns whether
// both files were written.
[[nodiscard]] bool run();

}  // namespace isaforge
