// Makes the inputs of bench/compare. One summary line of key=value facts on standard
// output, which the script checks the tools' results against.
//
//   gen_inputs tree DIR [FILES [SEED]]     a workspace-shaped tree, run notesweep from DIR/tools
//   gen_inputs polyglot DIR [FILES [SEED]] the same with sources of every file type, for --type all
//   gen_inputs bigfile FILE [MB [SEED]]    one Rust-like file of MB * 10^6 bytes or a little more
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "corpus.hpp"

namespace {

int usage() {
  std::fputs(
      "usage: gen_inputs tree DIR [FILES [SEED]]\n"
      "       gen_inputs polyglot DIR [FILES [SEED]]\n"
      "       gen_inputs bigfile FILE [MB [SEED]]\n",
      stderr);
  return 2;
}

std::uint64_t number(int argc, char** argv, int index, std::uint64_t fallback) {
  if (index >= argc) return fallback;
  return std::strtoull(argv[index], nullptr, 10);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string_view mode = argv[1];
  const std::string target = argv[2];
  if (mode == "tree" || mode == "polyglot") {
    const std::uint64_t files = number(argc, argv, 3, 20000);
    const std::uint64_t seed = number(argc, argv, 4, 1);
    bench::TreeFacts f;
    if (!bench::write_tree(target, files, seed, f, mode == "polyglot")) return 1;
    std::printf(
        "files=%llu dirs=%llu bytes=%llu rs_md_files=%llu rs_md_bytes=%llu read_files=%llu "
        "read_bytes=%llu crlf_files=%llu invalid_utf8_files=%llu records=%llu "
        "search_lines=%llu\n",
        (unsigned long long)f.files, (unsigned long long)f.directories,
        (unsigned long long)f.total_bytes, (unsigned long long)f.rs_md_files,
        (unsigned long long)f.rs_md_bytes, (unsigned long long)f.read_files,
        (unsigned long long)f.read_bytes, (unsigned long long)f.crlf_files,
        (unsigned long long)f.invalid_utf8_files, (unsigned long long)f.records,
        (unsigned long long)f.search_lines);
    return 0;
  }
  if (mode == "bigfile") {
    const std::uint64_t mb = number(argc, argv, 3, 200);
    const std::uint64_t seed = number(argc, argv, 4, 1);
    bench::BigFileFacts f;
    const std::string text = bench::big_file_text(seed, mb * 1000000, &f);
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::fprintf(stderr, "cannot create %s: %s\n", target.c_str(), std::strerror(errno));
      return 1;
    }
    for (std::string_view rest = text; !rest.empty();) {
      ssize_t n = ::write(fd, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        std::fprintf(stderr, "cannot write %s: %s\n", target.c_str(), std::strerror(errno));
        return 1;
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0) return 1;
    std::printf("bytes=%zu lines=%llu trigger_lines=%llu gated_lines=%llu header_lines=%llu\n",
                text.size(), (unsigned long long)f.lines, (unsigned long long)f.trigger_lines,
                (unsigned long long)f.gated_lines, (unsigned long long)f.header_lines);
    return 0;
  }
  return usage();
}
