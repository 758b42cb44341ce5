#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/cli.hpp"
#include "common/fs_error.hpp"
#include "common/instruction_set.hpp"
#include "common/sink.hpp"

namespace irforge {

// Taken over by the generator; nothing in the generated text depends on it.
struct CodegenConfig {
  std::string target_arch;
  std::string arch_version;
  std::uint32_t level;
  bool enabled;
};

// Generates a front-end shaped for the workspace's instruction trait, IR blocks and
// extension decoders. Each text depends on nothing but the fields and the flag.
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

extern const common::cli::Tool kCommandLine;

// A run sends the ARM64 front-end followed by a line feed to `out` and writes it to
// "arm64_frontend_standalone.rs"; --diff and --check send what a run would change instead.
// Returns whether the file changed or would, or the error of the write or read.
[[nodiscard]] common::FsResult<bool> run(common::Mode mode, common::Sink out);

}  // namespace irforge
