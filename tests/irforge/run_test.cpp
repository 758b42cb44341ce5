/*
 * Runs the shared PrintingWriterRun suite on irforge, which needs the tool's name, the name of the
 * file it writes and the golden file's path.
 */
#include <gtest/gtest.h>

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
