// What libgit2's own ignore decision costs on a tree: git_ignore_path_is_ignored for every
// candidate file of the walk, against notesweep's whole --gitignore overhead.
//
// Usage: gitignore_floor DIR     (DIR inside a git work tree; prints the files it asked
//                                 about, how many are ignored, and the time in ms)
#include <git2.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "scan/type_selection.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: gitignore_floor DIR\n");
    return 2;
  }
  git_libgit2_init();
  git_repository* repo = nullptr;
  if (git_repository_open_ext(&repo, argv[1], 0, nullptr) != 0) {
    std::fprintf(stderr, "gitignore_floor: %s is in no git work tree\n", argv[1]);
    return 1;
  }
  const fs::path top = fs::canonical(git_repository_workdir(repo));
  const auto start = std::chrono::steady_clock::now();
  std::size_t asked = 0;
  std::size_t ignored = 0;
  for (auto it = fs::recursive_directory_iterator(fs::canonical(argv[1]));
       it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory()) {
      if (notesweep::is_skipped_directory(name)) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || !notesweep::is_scanned_extension(name)) continue;
    int is_ignored = 0;
    const std::string relative = it->path().lexically_relative(top).string();
    git_ignore_path_is_ignored(&is_ignored, repo, relative.c_str());
    ++asked;
    ignored += is_ignored != 0;
  }
  const auto ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start);
  std::printf("asked=%zu ignored=%zu ms=%.1f\n", asked, ignored, ms.count());
  git_repository_free(repo);
  git_libgit2_shutdown();
  return 0;
}
