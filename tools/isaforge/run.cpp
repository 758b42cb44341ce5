#include <string>

#include "common/entry.hpp"
#include "isaforge.hpp"
#include "templates.hpp"

namespace isaforge {

namespace {

struct Outcome {
  std::string_view success;  // the whole line
  std::string_view failure;  // followed by the error's display text
};

// A failed write is reported and the run goes on with the other architecture.
bool save_and_report(const FrontendCodeGenerator& generator, const common::InstructionSet& set,
                     const std::string& path, const Outcome& outcome) {
  common::FsResult<void> saved = generator.save_to_file(set, path);
  if (!saved) {
    std::string line(outcome.failure);
    line.append(saved.error().display());
    line.push_back('\n');
    common::print_error(line);
    return false;
  }
  common::print(outcome.success);
  return true;
}

}  // namespace

bool run() {
  const FrontendCodeGenerator arm64("ARM64", 4, false);
  const common::InstructionSet arm64_set = create_arm64_instruction_set();
  const bool arm64_written = save_and_report(
      arm64, arm64_set, "arm64_frontend_generated.rs",
      {"Successfully generated ARM64 frontend code\n", "Failed to generate ARM64 frontend: "});

  const FrontendCodeGenerator riscv("RISC-V", 4, true);
  const common::InstructionSet riscv_set = create_riscv_instruction_set();
  const bool riscv_written = save_and_report(
      riscv, riscv_set, "riscv_frontend_generated.rs",
      {"Successfully generated RISC-V frontend code\n", "Failed to generate RISC-V frontend: "});

  common::print(templates::kSummary);
  return arm64_written && riscv_written;
}

}  // namespace isaforge
