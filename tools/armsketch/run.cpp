#include <string>

#include "armsketch.hpp"
#include "common/generated_file.hpp"
#include "frontend_text.hpp"

namespace armsketch {

namespace {

constexpr std::string_view kPath = "arm64_frontend_simple.rs";
constexpr common::FileUse kFiles[] = {{kPath, "written, replaced whole"}};

}  // namespace

const common::cli::Tool kCommandLine = common::cli::preview_tool(
    "armsketch", "the directory that should receive the file", kFiles,
    "Writes one fixed ARM64 front-end (Arm64Instruction, Arm64Decoder, seven instructions "
    "told apart by the low five bits) and prints it followed by a line feed.",
    common::cli::kStoppingExitStatuses);

common::FsResult<bool> run(common::Mode mode, common::Sink out) {
  std::string text(kFrontendText);
  return common::print_and_emit(std::string(kPath), text, mode, out);
}

}  // namespace armsketch
