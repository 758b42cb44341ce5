// Each worker thread's descriptor table of its own: what a worker is given goes by its path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "walk/operands.hpp"
#include "workspace.hpp"

namespace {

using testing_support::TempDir;

// Writes `text` to `name` in the directory open at `dir`.
void write_at(int dir, const std::string& name, const std::string& text) {
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

TEST(Jobs, SubtreesAndFilesWhosePathIsTooLongToOpenWholeStayWithTheWalkThatFoundThem) {
  // Each worker opens what it is given by its path from the working directory; deeper than
  // a path can name, a level's subtrees and its wide directories are walked where found.
  TempDir root;
  testing_support::make_dirs(root / "tree");
  std::vector<int> levels = {::open((root / "tree").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  std::vector<std::string> names;
  std::size_t depth_bytes = (root / "tree").size();
  constexpr int kFiles = 70;
  for (int depth = 0; depth < 20; ++depth) {
    ASSERT_GE(levels.back(), 0);
    names.push_back(std::string(250, 'd') + std::to_string(depth + 10));
    ASSERT_EQ(::mkdirat(levels.back(), names.back().c_str(), 0755), 0);
    levels.push_back(::openat(levels.back(), names.back().c_str(), O_RDONLY | O_DIRECTORY));
    depth_bytes += names.back().size() + 1;
    for (int i = 0; i < kFiles; ++i) {
      write_at(levels.back(), "f" + std::to_string(i) + ".rs",
               "// TODO level " + std::to_string(depth) + " file " + std::to_string(i) + "\n");
    }
    ASSERT_EQ(::mkdirat(levels.back(), "side", 0755), 0);
    const int side = ::openat(levels.back(), "side", O_RDONLY | O_DIRECTORY);
    write_at(side, "s.rs", "// FIXME side " + std::to_string(depth) + "\n");
    ::close(side);
  }
  ASSERT_GT(depth_bytes, std::size_t{PATH_MAX});
  auto want = notesweep::scan_tree(root / "tree", 512);
  ASSERT_TRUE(want);
  EXPECT_EQ(want->size(), 20u * (kFiles + 1));
  notesweep::ScanOptions options;
  options.jobs = 4;
  auto got = notesweep::scan_tree(root / "tree", 512, options);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->list(), want->list());
  // Removed from the bottom up: no path names the deepest levels whole.
  for (std::size_t depth = names.size(); depth-- > 0;) {
    const int at = levels[depth + 1];
    for (int i = 0; i < kFiles; ++i) ::unlinkat(at, ("f" + std::to_string(i) + ".rs").c_str(), 0);
    ::unlinkat(at, "side/s.rs", 0);
    ::unlinkat(at, "side", AT_REMOVEDIR);
    ::close(at);
    ::unlinkat(levels[depth], names[depth].c_str(), AT_REMOVEDIR);
  }
  ::close(levels[0]);
}

}  // namespace
