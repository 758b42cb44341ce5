#include <gtest/gtest.h>

#include "command_line_suite.hpp"
#include "printing_writer_suite.hpp"

namespace {

using printing_writer_suite::PrintingWriter;
using printing_writer_suite::PrintingWriterRun;

INSTANTIATE_TEST_SUITE_P(Irforge, PrintingWriterRun,
                         testing::Values(PrintingWriter{
                             "irforge", "arm64_frontend_standalone.rs",
                             std::string(GOLDEN_DIR) + "/arm64_frontend_standalone.rs"}),
                         printing_writer_suite::tool_name);

}  // namespace

namespace {

using command_line_suite::CommandLine;

INSTANTIATE_TEST_SUITE_P(Irforge, CommandLine,
                         testing::Values(command_line_suite::CommandLineTool{
                             .name = "irforge",
                             .workspace = SAMPLE_WORKSPACE,
                             .run_dir = "tools",
                             .apply_dir = "tools",
                             .broken = "tools/arm64_frontend_standalone.rs",
                             .broken_as_directory = true,
                         }),
                         command_line_suite::tool_name);

}  // namespace
