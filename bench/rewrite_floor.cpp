// The least a repair of one file must do: read it whole and write it back through the
// tools' safe write.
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
  stop(common::read_file(path, text));
  stop(common::write_file(path, text));
  return 0;
}
