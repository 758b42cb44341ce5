#include <string>

#include "armsketch.hpp"
#include "common/entry.hpp"
#include "common/generated_file.hpp"
#include "frontend_text.hpp"

namespace armsketch {

namespace {

constexpr std::string_view kPath = "arm64_frontend_simple.rs";
constexpr common::cli::FileUse kFiles[] = {{kPath, "written, replaced whole"}};

}  // namespace

const common::cli::Tool kCommandLine{
    .name = "armsketch",
    .synopsis = "[--diff] [--check]",
    .description =
        "Writes one fixed ARM64 front-end (Arm64Instruction, Arm64Decoder, seven instructions "
        "told apart by the low five bits) and prints it followed by a line feed.",
    .run_from = "the directory that should receive the file",
    .files = kFiles,
    .options = common::cli::kPreviewOptions,
    .exit_statuses = common::cli::kStoppingExitStatuses,
};

common::FsResult<bool> run(common::Mode mode) {
  std::string printed;
  if (mode == common::Mode::Run) {
    printed.reserve(kFrontendText.size() + 1);
    printed.append(kFrontendText);
    printed.push_back('\n');
    common::print(printed);
    printed.clear();
  }
  auto emitted = common::emit_generated(std::string(kPath), kFrontendText, mode, printed);
  common::print(printed);
  return emitted;
}

}  // namespace armsketch
