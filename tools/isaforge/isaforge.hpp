#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/cli.hpp"
#include "common/fs_error.hpp"
#include "common/instruction_set.hpp"
#include "common/sink.hpp"

namespace isaforge {

common::InstructionSet create_arm64_instruction_set();
common::InstructionSet create_riscv_instruction_set();

// Turns an architecture name, a width and a set into the text of one decoder front-end.
// The generate_ operations depend on nothing but the fields and the set; save_to_file
// writes their text.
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

extern const common::cli::Tool kCommandLine;

// What became of one front-end's file.
struct Outcome {
  std::string_view success;       // the whole line a run prints
  std::string_view failure;       // followed by the error's display text
  common::FsResult<bool> result;  // whether the file changed or would
};

struct Report {
  std::array<Outcome, 2> outcomes;  // ARM64, then RISC-V
  std::string output;               // the diff or the paths a check found; empty in a run
};

// Generates both front-ends and writes them, or with --diff or --check finds what a run
// would change, the part of the output that grows large going to `flush` as it does. A
// failed file does not stop the other.
[[nodiscard]] Report run(common::Mode mode, common::Sink flush);

// Tells a report: its output and, in a run, each success line and the summary to `out`,
// each failure to `err`. Returns the exit status: 1 where a file failed, since the rest of
// the run still finished but a calling script must see it; else that of the mode.
int finish(const Report& report, common::Mode mode, common::Sink out, common::Sink err);

// The summary a run prints after the outcomes.
std::string_view summary();

}  // namespace isaforge
