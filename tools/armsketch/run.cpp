/*
 * Hands the constant front-end text to print_and_emit, which prints it and updates the output file
 * according to the mode.
 */
#include <string>

#include "armsketch.hpp"
#include "common/generated_file.hpp"
#include "frontend_text.hpp"

namespace armsketch {

namespace {

// The help's file list and the write in run both use this constant, so they cannot name different
// files.
constexpr std::string_view kPath = "arm64_frontend_simple.rs";
constexpr common::FileUse kFiles[] = {{kPath, common::kWrittenWhole}};
constexpr std::string_view kDescription =
    "Writes one fixed ARM64 front-end (Arm64Instruction, Arm64Decoder, seven instructions "
    "told apart by the low five bits) and prints it followed by a line feed.";

}  // namespace

const common::cli::Tool kCommandLine =
    common::cli::preview_tool("armsketch", common::cli::kGeneratorRunFrom, kFiles, kDescription,
                              common::cli::kStoppingExitStatuses);

common::FsResult<bool> run(common::Mode mode, common::Sink out) {
  std::string text(kFrontendText);
  return common::print_and_emit(std::string(kPath), text, mode, out);
}

}  // namespace armsketch
