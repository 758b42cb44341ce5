#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

// End-to-end checks shared by the tools that print the text they write and stop fatally
// when the write fails, run on the built binary in an empty working directory.
namespace printing_writer_suite {

struct PrintingWriter {
  std::string name;    // the tool
  std::string file;    // what it writes into its working directory
  std::string golden;  // path of the exact text it writes
};

inline void PrintTo(const PrintingWriter& tool, std::ostream* os) { *os << tool.name; }

class PrintingWriterRun : public testing::TestWithParam<PrintingWriter> {};

inline std::string tool_name(const testing::TestParamInfo<PrintingWriter>& info) {
  return info.param.name;
}

}  // namespace printing_writer_suite
