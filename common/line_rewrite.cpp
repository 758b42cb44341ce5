#include "common/line_rewrite.hpp"

#include "common/entry.hpp"
#include "common/fs.hpp"

namespace common {

FsResult<void> rewrite_lines(const LineRepair& repair) {
  print(repair.start_message);
  const std::string path(repair.path);
  // Room to grow into in front of the text, read in behind it so that neither the text
  // nor its output has to move to fresh memory. The size is only a hint.
  const auto status = file_status(path);
  const std::size_t size_hint = status ? static_cast<std::size_t>(status->size) : 0;
  const std::size_t headroom = size_hint / 8 + 4096;
  std::string text;
  if (auto read = read_utf8_file(path, text, headroom); !read) return read;
  rewrite_in_place(text, headroom, repair);
  if (auto written = write_file(path, text); !written) return written;
  print(repair.done_message);
  return {};
}

}  // namespace common
