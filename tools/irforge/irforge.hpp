#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/fs_error.hpp"
#include "common/instruction_set.hpp"

namespace irforge {

// Taken over by the generator; nothing in the generated text depends on it.
struct CodegenConfig {
  std::string target_arch;
  std::string arch_version;
  std::uint32_t level;
  bool enabled;
};

// Generates a front-end shaped for the workspace's instruction trait, IR blocks and
// extension decoders. Every operation is a pure function of the fields and its flag.
struct FrontendCodeGenerator {
  FrontendCodeGenerator(CodegenConfig config, std::string_view architecture,
                        std::uint8_t instruction_size, bool supports_compressed);

  // The set is accepted for the generator's interface but not consulted.
  std::string generate_frontend_code(const common::InstructionSet& set, bool with_extensions) const;
  std::string generate_instruction_struct() const;
  std::string generate_decoder_struct(bool with_extensions) const;

  CodegenConfig config;
  std::string architecture;
  std::uint8_t instruction_size;
  bool supports_compressed;
};

inline constexpr std::string_view kWriteFailure = "Failed to write generated ARM64 frontend code";

// Prints the ARM64 front-end followed by a line feed and writes it to
// "arm64_frontend_standalone.rs"; returns the error of the write.
[[nodiscard]] common::FsResult<void> run();

}  // namespace irforge
