// The index file read directly, against git's own listing of it in each version it writes.

#include "history/index_file.hpp"

#include "history/repository.hpp"
#include "history/work_tree_blobs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "history/scratch_repo.hpp"

namespace notesweep::history {
namespace {

using history_test::have_git;
using history_test::ScratchRepo;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// "mode id path" of each stage-0 entry, as `git ls-files -s` gives them.
std::string listed(const std::vector<IndexEntry>& entries) {
  std::string text;
  for (const IndexEntry& entry : entries) {
    // Room for the six octal digits git prints, such as 100644.
    char mode[16];
    std::snprintf(mode, sizeof mode, "%06o", entry.mode);
    text += std::string(mode) + " " + entry.id.hex() + " 0\t" + entry.path + "\n";
  }
  return text;
}

class IndexFileTest : public ::testing::Test {
 protected:
  // Builds an index holding ordinary entries, an intent to add and a conflict. A skip here also
  // keeps the test bodies from running.
  void SetUp() override {
    if (!have_git()) GTEST_SKIP() << "git is not installed";
    repo_.write("a.txt", "alpha\n");
    // A long path that shares its beginning with its neighbours. Version 4 stores just the part of
    // a path that differs from the one before it, so this exercises both the sharing and the
    // length.
    repo_.write("deep/er/still/" + std::string(120, 'n') + ".rs", "// TODO long\n");
    repo_.write("deep/er/b.rs", "fn b() {}\n");
    repo_.write("deep/c.rs", "fn c() {}\n");
    repo_.write("z.txt", "zed\n");
    repo_.commit("base", "2020-01-01T12:00:00+0100");
    // Intent to add: an entry with extended flags (versions 3 and 4).
    repo_.write("new.rs", "// TODO new\n");
    repo_.git("add -N new.rs");
    // A conflict's stages, which are left out.
    const std::string blob = repo_.git("hash-object -w a.txt").substr(0, 40);
    std::string info;
    // One line per stage, as --index-info takes them: mode, id, stage, a tab and the path. With no
    // stage 0 among them, m.txt must be absent from the parsed entries.
    for (const char* stage : {"1", "2", "3"}) info += "100644 " + blob + " " + stage + "\tm.txt\n";
    testing_support::write_file(repo_.temp() / "info", info);
    repo_.git("update-index --index-info < " +
              testing_support::shell_quoted(repo_.temp() / "info"));
  }
  ScratchRepo repo_;
};

TEST_F(IndexFileTest, EachVersionGivesGitsEntriesAndStatus) {
  for (const char* version : {"2", "3", "4"}) {
    SCOPED_TRACE(version);
    // Rewrites the same entries in another format, so the expected listing differs in nothing but
    // how it is stored.
    repo_.git(std::string("update-index --index-version ") + version);
    std::vector<IndexEntry> entries;
    ASSERT_TRUE(parse_index(slurp(repo_.path(".git/index")), entries));
    std::string expected;
    std::istringstream lines(repo_.git("ls-files -s"));
    for (std::string line; std::getline(lines, line);) {
      // Keeps stage 0 alone, to match what parse_index returns.
      if (line.find(" 0\t") != std::string::npos) expected += line + "\n";
    }
    EXPECT_EQ(listed(entries), expected);
    struct stat status;
    ASSERT_EQ(::stat(repo_.path("deep/c.rs").c_str(), &status), 0);
    // Entries are sorted by path, so deep/c.rs comes second, after a.txt. The assertion on the
    // path below guards this position if the fixture gains a file.
    const IndexEntry& c = entries[1];
    ASSERT_EQ(c.path, "deep/c.rs");
    EXPECT_EQ(c.size, static_cast<std::uint64_t>(status.st_size));
    EXPECT_EQ(c.mtime_sec, status.st_mtim.tv_sec);
    EXPECT_EQ(c.mtime_nsec, static_cast<std::uint32_t>(status.st_mtim.tv_nsec));
    // The index has just 32 bits for the inode, so the real number is cut to the same width before
    // the comparison.
    EXPECT_EQ(c.inode, static_cast<std::uint32_t>(status.st_ino));
  }
}

TEST_F(IndexFileTest, FormsLeftToTheLibrary) {
  const std::string bytes = slurp(repo_.path(".git/index"));
  std::vector<IndexEntry> entries;
  EXPECT_FALSE(parse_index(bytes.substr(0, bytes.size() / 2), entries));
  // Ends inside the first entry: the header takes 12 bytes, and the 18 left are too few for an
  // entry.
  EXPECT_FALSE(parse_index(bytes.substr(0, 30), entries));
  std::string version = bytes;
  // The version is a big-endian number in bytes 4 to 7, so this changes its lowest byte and gives
  // version 5, beyond the three that are read.
  version[7] = 5;
  EXPECT_FALSE(parse_index(version, entries));
  // A split index keeps entries in a second, shared file, so this file alone can't give the full
  // list and must be refused.
  repo_.git("update-index --split-index");
  EXPECT_FALSE(parse_index(slurp(repo_.path(".git/index")), entries));
  EXPECT_FALSE(WorkTreeBlobs::read_index(repo_.dir() + "/.git/", repo_.dir() + "/"));
}

// The index read before the repository is opened, and every file's status looked up at once
// on threads, answer as the index the library's repository gives, one file at a time.
TEST_F(IndexFileTest, StatusesLookedUpAtOnceAreThoseOfOneAtATime) {
  // Older than the index, so that its status vouches for each file.
  const timespec old[2] = {{1577880000, 0}, {1577880000, 0}};
  for (const char* file : {"a.txt", "deep/c.rs", "deep/er/b.rs", "z.txt"}) {
    ASSERT_EQ(::utimensat(AT_FDCWD, repo_.path(file).c_str(), old, 0), 0);
  }
  // Records the old times in the index. Without it the entries would hold the times of the first
  // write, and no touched file would match.
  repo_.git("update-index -q --really-refresh");
  repo_.write("z.txt", "zee\n");  // the same size, another time
  repo_.write("untracked.rs", "// TODO\n");
  ::unlink(repo_.path("deep/er/b.rs").c_str());
  auto repo = Repository::open_containing(repo_.dir());
  ASSERT_TRUE(repo);
  auto one_by_one = WorkTreeBlobs::of(*repo);
  ASSERT_TRUE(one_by_one);
  // Reads by path alone, and both directories are given with a slash at the end.
  auto at_once = WorkTreeBlobs::read_index(repo_.dir() + "/.git/", repo_.dir() + "/");
  ASSERT_TRUE(at_once);
  EXPECT_TRUE(at_once->of_repository(*repo));
  // A file left out of the lookup is looked up when asked for.
  at_once->stat_entries(
      3, [&](std::size_t entry) { return at_once->entries()[entry].path != "deep/c.rs"; });
  ASSERT_TRUE(at_once->entry_of("deep/c.rs"));
  EXPECT_FALSE(at_once->entry_of("untracked.rs"));
  // In order: unchanged, left out of the lookup, deleted, changed at the same size, intent to add,
  // untracked, and never there.
  for (const char* file :
       {"a.txt", "deep/c.rs", "deep/er/b.rs", "z.txt", "new.rs", "untracked.rs", "gone.rs"}) {
    SCOPED_TRACE(file);
    const WorkTreeBlobs::Status want = one_by_one->status_of(file);
    const WorkTreeBlobs::Status got = at_once->status_of(file);
    EXPECT_EQ(got.regular, want.regular);
    EXPECT_EQ(got.size, want.size);
    EXPECT_EQ(got.cached, want.cached);
  }
  // Fixes one answer of each kind, so the loop above can't pass merely because both sides say the
  // same thing for every file.
  EXPECT_TRUE(one_by_one->status_of("a.txt").cached);
  EXPECT_FALSE(one_by_one->status_of("z.txt").cached);
}

}  // namespace
}  // namespace notesweep::history

namespace notesweep::history {
namespace {

// A null index lists through the library. Both ways share one visitor, so the texts differ only if
// the entries or their order do.
std::string listing_of(const Repository& repo, const ObjectId& tree, const WorkTreeBlobs* index) {
  std::string text;
  const auto visit = [&](const TreeEntry& entry) {
    text += std::to_string(entry.mode) + " " + std::to_string(static_cast<int>(entry.kind)) + " " +
            entry.id.hex() + " " + std::string(entry.path) + "\n";
  };
  auto listed =
      index != nullptr ? index->list_tree(repo, tree, visit) : repo.list_tree(tree, visit);
  EXPECT_TRUE(listed);
  return text;
}

TEST(IndexTreeTest, ListsEachRevisionAsTheLibraryWhateverTheIndexHolds) {
  if (!have_git()) GTEST_SKIP() << "git is not installed";
  ScratchRepo repo_;
  repo_.write("a.txt", "alpha\n");
  repo_.write("d/x.rs", "// TODO x\n");
  repo_.write("d/e/y.rs", "// TODO y\n");
  repo_.write("f/z.rs", "// TODO z\n");
  // A file beside the directory f: '.' sorts before '/', so f.txt precedes f/z.rs in the index,
  // although "f" alone is the shorter name.
  repo_.write("f.txt", "f\n");
  const std::string first = repo_.commit("first", "2020-01-01T12:00:00+0100");
  repo_.write("d/e/y.rs", "// TODO y2\n");
  repo_.git("update-index --chmod=+x f/z.rs");
  const std::string second = repo_.commit("second", "2020-01-02T12:00:00+0100");
  // Each state of the index: as the commit wrote it, a staged change, an intent to add.
  const std::vector<std::string> steps = {"status", "add d/x.rs", "add -N g.rs"};
  repo_.write("d/x.rs", "// TODO x2\n");
  repo_.write("g.rs", "// TODO g\n");
  // The steps add up, since the index is not reset between them: the last one has both the staged
  // d/x.rs and the intent to add.
  for (const std::string& step : steps) {
    SCOPED_TRACE(step);
    repo_.git(step);
    auto repo = Repository::open_containing(repo_.dir());
    ASSERT_TRUE(repo);
    // Read again for each step, because the step before it may have rewritten the index.
    auto index = WorkTreeBlobs::of(*repo);
    ASSERT_TRUE(index);
    // Both revisions are listed with the same index. The older one differs from it in d/e/y.rs,
    // and nothing staged may show up in either listing.
    for (const std::string& commit : {first, second}) {
      auto tree = repo->tree_of(*ObjectId::from_hex(commit));
      ASSERT_TRUE(tree);
      EXPECT_EQ(listing_of(*repo, *tree, &*index), listing_of(*repo, *tree, nullptr));
    }
  }
}

}  // namespace
}  // namespace notesweep::history
