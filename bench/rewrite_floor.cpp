// The least a repair of one file must do: read it whole and write it back through the
// tools' safe write. One byte more at the end makes the write happen: a file whose bytes
// stay as they were is not written at all.
#include <cstdio>
#include <string>

#include "common/entry.hpp"
#include "common/fs.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: rewrite_floor FILE\n", stderr);
    return 2;
  }
  const std::string path = argv[1];
  std::string text;
  const common::ExitOnError stop;
  stop(common::update_file(path, text, {.utf8 = false}, [](std::string& old, std::size_t) {
    old.push_back('\n');
    return std::string_view(old);
  }));
  return 0;
}
