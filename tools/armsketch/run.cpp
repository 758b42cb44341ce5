#include <string>

#include "armsketch.hpp"
#include "common/entry.hpp"
#include "common/fs.hpp"
#include "frontend_text.hpp"

namespace armsketch {

common::FsResult<void> run() {
  std::string printed;
  printed.reserve(kFrontendText.size() + 1);
  printed.append(kFrontendText);
  printed.push_back('\n');
  common::print(printed);
  return common::write_file("arm64_frontend_simple.rs", kFrontendText);
}

}  // namespace armsketch
