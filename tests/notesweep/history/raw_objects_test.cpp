// The raw reading of commits and trees against the library's own reading of them.

#include "history/raw_objects.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "history/scratch_repo.hpp"

namespace notesweep::history {
namespace {

using history_test::have_git;
using history_test::ScratchRepo;

// One line per change, so that a failure shows which path differs. Ids are cut to seven digits.
std::string render(const std::vector<ChangedPath>& paths) {
  std::string text;
  for (const ChangedPath& path : paths) {
    // The letter is picked by position, so the values of `status` must keep the order of this
    // string.
    text += "ADMR"[static_cast<int>(path.status)];
    text += " " + path.old_path + " " + path.new_path + " " + path.old_blob.hex().substr(0, 7) +
            " " + path.new_blob.hex().substr(0, 7) + "\n";
  }
  return text;
}

// A path with no entry prints its verdict alone, which keeps it apart from one that was found.
std::string render(const std::vector<Repository::PathInOld>& paths) {
  std::string text;
  for (const Repository::PathInOld& path : paths) {
    text += path.same ? "same" : "differs";
    if (path.entry) {
      text += " " + std::string(path.entry->path) + " " + std::to_string(path.entry->mode) + " " +
              path.entry->id.hex().substr(0, 7);
    }
    text += "\n";
  }
  return text;
}

// Each step of a history whose trees change in the ways a tree diff can get wrong: names
// that sort differently as a file and as a directory, a file that becomes a directory or a
// link, a mode that changes, a directory that goes.
TEST(RawObjects, ReadsCommitsAndTreesAsTheLibraryDoes) {
  if (!have_git()) GTEST_SKIP() << "git is not installed";
  ScratchRepo repo;
  repo.write("a", "a file\n");
  repo.write("a.c", "int a;\n");
  repo.write("a-b/x", "x\n");
  repo.write("dir/sub/deep.txt", "deep\n");
  repo.write("dir/keep.txt", "keep\n");
  repo.write("tool.sh", "echo\n");
  repo.write("z", "last\n");
  repo.commit("first", "2020-01-01T00:00:00Z");
  // In a tree a directory sorts as if its name ended in '/'. The file a therefore comes before a-b
  // and a.c, while the directory a comes after both, as '-' and '.' sort below '/'. The two trees
  // hold the name in different places, and a diff that walks them side by side must cope with
  // that.
  repo.git("rm -q a");
  repo.write("a/inside.txt", "now a directory\n");
  repo.git("rm -q -r dir/sub z");
  repo.write("z/inside.txt", "a directory with no name between\n");
  ::chmod(repo.path("tool.sh").c_str(), 0755);
  repo.commit("second", "2020-01-02T00:00:00Z");
  repo.git("rm -q a.c");
  // The name stays and the type changes: a.c goes from a regular file to a link.
  ASSERT_EQ(::symlink("a/inside.txt", repo.path("a.c").c_str()), 0);
  repo.write("dir/keep.txt", "changed\n");
  repo.write("new/one.txt", "one\n");
  repo.commit("third", "2020-01-03T00:00:00Z");
  // Branches from the second commit, so the merge below joins two lines of history. From its HEAD,
  // HEAD^1 is the third commit, HEAD^2 is side, HEAD~2 the second and HEAD~3 the first.
  repo.git("checkout -q -b side HEAD~1");
  repo.write("side.txt", "side\n");
  repo.commit("side", "2020-01-04T00:00:00Z");
  repo.git("checkout -q main");
  repo.git("merge -q --no-ff -m merge side", "Ada Lovelace <ada@example.org>",
           "2020-01-05T00:00:00Z");
  // Stops here if a git command failed, before an incomplete history is compared.
  ASSERT_TRUE(repo.ok());

  auto opened = Repository::open_containing(repo.dir());
  ASSERT_TRUE(opened);
  auto raw = RawObjects::open(*opened);
  ASSERT_TRUE(raw);
  // Includes names that are missing from some of the trees, and "a", which is a file in the first
  // commit and a directory later.
  const std::vector<std::string_view> paths = {
      "a",           "a.c",      "a/inside.txt", "dir/keep.txt", "dir/sub/deep.txt",
      "new/one.txt", "side.txt", "tool.sh"};
  for (const char* revision : {"HEAD", "HEAD^2", "HEAD^1", "HEAD~2", "HEAD~3"}) {
    const ObjectId commit = opened->resolve(revision).value();
    // The tree, parents and time come from one reading of the commit, where the library is asked
    // for each in turn. HEAD has two parents, whose order is compared too, and HEAD~3 has none.
    const auto ours = (*raw)->links(commit).value();
    EXPECT_EQ(ours.tree, opened->tree_of(commit).value()) << revision;
    EXPECT_EQ(ours.parents, opened->parents(commit).value()) << revision;
    EXPECT_EQ(ours.time, opened->commit_time(commit).value()) << revision;
  }
  // Each step along the first parents, then the whole way backwards, where additions turn into
  // deletions, then a merge against its second parent, and last a tree against itself, which has
  // no changes.
  const std::vector<std::pair<const char*, const char*>> pairs = {
      {"HEAD~3", "HEAD~2"}, {"HEAD~2", "HEAD~1"}, {"HEAD~1", "HEAD"},
      {"HEAD", "HEAD~3"},   {"HEAD^2", "HEAD"},   {"HEAD", "HEAD"}};
  for (const auto& [from, to] : pairs) {
    const ObjectId old_tree = opened->tree_of(opened->resolve(from).value()).value();
    const ObjectId new_tree = opened->tree_of(opened->resolve(to).value()).value();
    EXPECT_EQ(render((*raw)->diff_trees(old_tree, new_tree).value()),
              render(opened->diff_trees(old_tree, new_tree, false).value()))
        << from << " to " << to;
    std::vector<Repository::PathInOld> ours;
    std::vector<Repository::PathInOld> theirs;
    ASSERT_TRUE((*raw)->compare_paths(old_tree, new_tree, paths, ours));
    ASSERT_TRUE(opened->compare_paths(old_tree, new_tree, paths, theirs));
    EXPECT_EQ(render(ours), render(theirs)) << from << " to " << to;
  }
}

TEST(RawObjects, AnObjectOfAnotherTypeOrNotThereIsAnError) {
  if (!have_git()) GTEST_SKIP() << "git is not installed";
  ScratchRepo repo;
  repo.write("f.txt", "f\n");
  const std::string commit = repo.commit("first", "2020-01-01T00:00:00Z");
  auto opened = Repository::open_containing(repo.dir());
  ASSERT_TRUE(opened);
  auto raw = RawObjects::open(*opened);
  ASSERT_TRUE(raw);
  const ObjectId id = ObjectId::from_hex(commit).value();
  // The id is real but names a commit. The error must carry that id, so that the object can be
  // found.
  auto not_tree = (*raw)->tree(id);
  ASSERT_FALSE(not_tree);
  EXPECT_EQ(not_tree.error().subject, commit);
  const ObjectId tree = opened->tree_of(id).value();
  // The other way round: a tree where a commit is expected.
  EXPECT_FALSE((*raw)->links(tree));
  ObjectId missing = id;
  // Flips one bit of the last byte, which gives a well-formed id that no object in this small
  // repository has. That must be reported as NotFound, not just as some failure.
  missing.bytes[19] ^= 1;
  auto gone = (*raw)->links(missing);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, GitError::Kind::NotFound);
}

}  // namespace
}  // namespace notesweep::history
