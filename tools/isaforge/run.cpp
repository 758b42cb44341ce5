/*
 * Builds the text of both front-ends in memory, hands each to the shared file emitter, and turns
 * the two results into printed lines and an exit status. Doing and telling are kept apart: run
 * fills a Report without printing an outcome, and finish only reads that Report. Both emits share
 * the report's output string, so the order of the calls is also the order of the two files in it.
 */
#include <string>

#include "common/entry.hpp"
#include "common/generated_file.hpp"
#include "isaforge.hpp"
#include "isaforge_templates.hpp"

namespace isaforge {

namespace {

constexpr std::string_view kArm64Path = "arm64_frontend_generated.rs";
constexpr std::string_view kRiscvPath = "riscv_frontend_generated.rs";
constexpr common::FileUse kFiles[] = {{kArm64Path, common::kWrittenWhole},
                                      {kRiscvPath, common::kWrittenWhole}};
constexpr common::cli::ExitStatus kExitStatuses[] = {
    {0, "both files written; with --check, both up to date"},
    {1, "a file could not be read or written, the other still done; or memory ran out"},
    {2, "the command line is wrong"},
    {3, "with --check, at least one file would change"},
    {101, "standard output could not be written"},
};

}  // namespace

const common::cli::Tool kCommandLine = common::cli::preview_tool(
    "isaforge", "the directory that should receive the files, such as tools/ of the workspace",
    kFiles,
    "Generates two decoder front-end sources, ARM64 and RISC-V, from built-in instruction "
    "tables, and prints the outcome of each and a summary.",
    kExitStatuses);

// Each error is stored in its outcome instead of being returned at once, which is why the second
// emit happens whatever became of the first.
Report run(common::Mode mode, common::Sink flush) {
  Report report;
  const FrontendCodeGenerator arm64("ARM64", 4, false);
  report.outcomes[0] = {
      "Successfully generated ARM64 frontend code\n", "Failed to generate ARM64 frontend: ",
      common::emit_generated(std::string(kArm64Path),
                             arm64.generate_frontend_code(create_arm64_instruction_set()), mode,
                             report.output, flush)};
  const FrontendCodeGenerator riscv("RISC-V", 4, true);
  report.outcomes[1] = {
      "Successfully generated RISC-V frontend code\n", "Failed to generate RISC-V frontend: ",
      common::emit_generated(std::string(kRiscvPath),
                             riscv.generate_frontend_code(create_riscv_instruction_set()), mode,
                             report.output, flush)};
  return report;
}

int finish(const Report& report, common::Mode mode, common::Sink out, common::Sink err) {
  out(report.output);
  bool failed = false;
  bool changed = false;
  for (const Outcome& outcome : report.outcomes) {
    if (!outcome.result) {
      std::string line(outcome.failure);
      line.append(outcome.result.error().display());
      line.push_back('\n');
      line.append(common::backup_line(outcome.result.error()));
      err(line);
      failed = true;
    } else {
      // The bool may be read only in this branch, where the result holds one. One changed file is
      // enough: true stays true whatever follows.
      changed = changed || *outcome.result;
      if (mode == common::Mode::Run) out(outcome.success);
    }
  }
  if (mode == common::Mode::Run) out(summary());
  // A failure outranks a change: with --check, one unreadable file beside one that would change
  // gives 1, not 3.
  return failed ? 1 : common::cli::run_status(mode, changed);
}

std::string_view summary() { return templates::kSummary; }

}  // namespace isaforge
