// A document of SIZE MiB written through the tools' safe write, two ways: made whole in
// memory and written as its pieces (`whole`, as the report was written before), or written
// as each piece is made, into one reused buffer (`pieces`); `held` makes them whole and
// writes them in pieces, for the cost of the write alone. With `changed`, each run's
// bytes differ from the last run's from the first byte on, so that every run writes; else
// they are the same, and only the compare is left.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/entry.hpp"
#include "common/fs.hpp"

namespace {

constexpr std::size_t kPiece = std::size_t{64} << 10;

// Piece `i`: lines of text, the first one marked with `mark`.
void make_piece(std::string& out, std::size_t i, unsigned long long mark) {
  out.clear();
  char line[96];
  std::snprintf(line, sizeof line, "%016llx piece %zu\n", mark, i);
  out.append(line);
  while (out.size() < kPiece) out.append("- TODO: a line of the report, its text and its place\n");
  out.resize(kPiece);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: piece_write whole|held|pieces changed|same SIZE-MiB FILE\n", stderr);
    return 2;
  }
  const std::string_view how = argv[1];
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const unsigned long long mark =
      std::string_view(argv[2]) == "changed" ? static_cast<unsigned long long>(now.tv_nsec) : 0;
  const std::size_t count = std::strtoull(argv[3], nullptr, 10) * ((std::size_t{1} << 20) / kPiece);
  const std::string path = argv[4];
  const common::ExitOnError stop;
  if (how == "whole" || how == "held") {
    std::vector<std::string> pieces(count);
    for (std::size_t i = 0; i < count; ++i) make_piece(pieces[i], i, i == 0 ? mark : 0);
    if (how == "held") {
      // The same pieces through the write in pieces: its cost alone.
      common::PieceWrite write(path);
      for (const std::string& piece : pieces) write.add(piece);
      stop(write.finish());
      return 0;
    }
    const std::vector<std::string_view> views(pieces.begin(), pieces.end());
    stop(common::write_file(path, views));
    return 0;
  }
  common::PieceWrite write(path);
  std::string piece;
  for (std::size_t i = 0; i < count; ++i) {
    make_piece(piece, i, i == 0 ? mark : 0);
    write.add(piece);
  }
  stop(write.finish());
  return 0;
}
