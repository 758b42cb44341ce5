// The library over git's objects, each answer against git's own on scratch repositories.

#include "history/repository.hpp"

#include "history/commit_graph.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "history/scratch_repo.hpp"

namespace notesweep::history {
namespace {

using history_test::have_git;
using history_test::ScratchRepo;

// Git ends its answers with a newline, which would break both a string comparison and the parsing
// of an id. The emptiness test comes first because back() on an empty string is undefined, so an
// empty answer comes back empty.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Takes the value without a check, so it is meant for text the test already knows to be an id.
// ScratchRepo::git mixes standard error into its result, so a failed command's message would
// arrive here as if it were one.
ObjectId id_of(const std::string& hex) { return ObjectId::from_hex(trimmed(hex)).value(); }

class HistoryTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test's body from running at all. The ObjectId test below stands
  // outside this fixture, since it parses text and needs no git.
  void SetUp() override {
    if (!have_git()) GTEST_SKIP() << "git is not installed";
  }
};

TEST(ObjectIdTest, HexRoundTripAndRejects) {
  // Forty digits with both cases in them: from_hex takes either, and hex() gives lower case back.
  const std::string hex = "0123456789abcdef0123456789ABCDEF01234567";
  auto id = ObjectId::from_hex(hex);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->hex(), "0123456789abcdef0123456789abcdef01234567");
  EXPECT_FALSE(id->is_zero());
  EXPECT_TRUE(ObjectId{}.is_zero());
  // In turn: nothing, too few digits, forty-one digits, and the right length of forty with a first
  // character that is no hex digit.
  for (const std::string& bad : std::vector<std::string>{
           "", "0123", hex + "0", "g123456789abcdef0123456789abcdef01234567"}) {
    EXPECT_FALSE(ObjectId::from_hex(bad)) << bad;
  }
}

TEST_F(HistoryTest, OpensFromASubdirectoryAndRefusesOutside) {
  ScratchRepo repo;
  repo.write("src/deep/a.txt", "a\n");
  repo.commit("first", "2020-01-01T00:00:00Z");
  auto opened = Repository::open_containing(repo.path("src/deep"));
  ASSERT_TRUE(opened) << opened.error().display();
  // Git names the top without a closing slash, while work_tree() and git_dir() end in one. Git is
  // asked, rather than dir() used, because it resolves links in the path of the temporary
  // directory.
  const std::string top = trimmed(repo.git("rev-parse --show-toplevel")) + "/";
  EXPECT_EQ(opened->work_tree(), top);
  EXPECT_EQ(opened->git_dir(), top + ".git/");
  EXPECT_FALSE(opened->shallow());
  // A file as the path opens its repository too.
  EXPECT_TRUE(Repository::open_containing(repo.path("src/deep/a.txt")));

  // ScratchRepo makes "home" beside the repository's directory, not in it, so the search upwards
  // from there does not pass a .git of the test's own.
  auto outside = Repository::open_containing(repo.temp() / "home");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().kind, GitError::Kind::NotRepository);
  EXPECT_FALSE(outside.error().message.empty());
}

TEST_F(HistoryTest, ResolvesRevisionsAsGitDoes) {
  ScratchRepo repo;
  repo.write("a.txt", "1\n");
  const std::string first = repo.commit("first", "2020-01-01T00:00:00Z");
  repo.write("a.txt", "2\n");
  const std::string second = repo.commit("second", "2020-01-02T00:00:00Z");
  repo.git("tag -a -m annotated v1 HEAD");
  auto opened = Repository::open_containing(repo.dir());
  ASSERT_TRUE(opened);
  // The abbreviated id, the full id and the names all have to come out as the full id of a commit.
  const std::map<std::string, std::string> cases = {
      {"HEAD", second}, {"main", second}, {"HEAD~1", first}, {first.substr(0, 7), first},
      {second, second}, {"v1", second},  // a tag is peeled to its commit
  };
  for (const auto& [spec, expected] : cases) {
    auto id = opened->resolve(spec);
    ASSERT_TRUE(id) << spec << ": " << id.error().display();
    EXPECT_EQ(id->hex(), expected) << spec;
  }
  // Four ways to miss: a ref that does not exist, an ancestor past the root of a line of two
  // commits, a well-formed id with no object behind it, and text that names nothing. Git's plain
  // rev-parse echoes a full id back without looking for the object, but here it has to exist. The
  // subject is the text as it was asked.
  for (std::string missing :
       {"origin/main", "HEAD~5", "0000000000000000000000000000000000000001", "no such:thing"}) {
    auto id = opened->resolve(missing);
    ASSERT_FALSE(id) << missing;
    EXPECT_EQ(id.error().kind, GitError::Kind::NotFound) << missing;
    EXPECT_EQ(id.error().subject, missing);
  }
}

TEST_F(HistoryTest, ListsTreesWithModesAndSubmodulesAndReadsBlobs) {
  // This second repository has a scratch directory of its own and serves to give a real commit id.
  // The object itself is not copied into the one under test.
  ScratchRepo sub("sub");
  sub.write("s.txt", "s\n");
  const std::string sub_head = sub.commit("sub", "2020-01-01T00:00:00Z");
  ScratchRepo repo;
  repo.write("b/c.txt", "c\n");
  repo.write("run.sh", "#!/bin/sh\n");
  ASSERT_EQ(::symlink("b/c.txt", repo.path("link").c_str()), 0);
  repo.git("add -A");
  // The bit is set in the index, so the result does not hang on the mode of the file on disk. The
  // path has to be in the index already, hence add -A before it.
  repo.git("update-index --chmod=+x run.sh");
  // A cacheinfo entry of mode 160000 records a submodule's commit without a checkout or a
  // .gitmodules file.
  repo.git("update-index --add --cacheinfo 160000," + sub_head + ",vendor/sub");
  // Commits the index as it stands. ScratchRepo::commit would run add -A again and bring the index
  // back to what lies in the work tree, undoing the two updates above.
  repo.git("commit -q -m tree");

  auto opened = Repository::open_containing(repo.dir());
  ASSERT_TRUE(opened);
  auto tree = opened->tree_of(opened->resolve("HEAD").value());
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->hex(), trimmed(repo.git("rev-parse HEAD^{tree}")));

  // Against git's own listing: mode, id, path.
  std::string listed;
  ASSERT_TRUE(opened->list_tree(*tree, [&](const TreeEntry& entry) {
    // Six octal digits and the closing NUL take seven of the eight bytes. A plain file gives
    // "100644", the form git's %(objectmode) has.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%06o", entry.mode);
    listed += std::string(mode) + " " + entry.id.hex() + " " + std::string(entry.path) + "\n";
  }));
  // The two listings are compared as one text, so the order of the entries has to agree with git's
  // as well as their content.
  EXPECT_EQ(listed, repo.git("ls-tree -r --format='%(objectmode) %(objectname) %(path)' HEAD"));

  auto submodule = opened->entry_at(*tree, "vendor/sub");
  // The answer has two layers: the outer one tells whether the lookup worked, the inner one
  // whether there is an entry at the path. Both are tested before the entry is used.
  ASSERT_TRUE(submodule && *submodule);
  EXPECT_EQ((*submodule)->kind, EntryKind::Submodule);
  EXPECT_EQ((*submodule)->id.hex(), sub_head);
  EXPECT_EQ(opened->entry_at(*tree, "run.sh").value()->kind, EntryKind::Executable);
  EXPECT_EQ(opened->entry_at(*tree, "link").value()->kind, EntryKind::Symlink);
  EXPECT_FALSE(opened->entry_at(*tree, "b").value());  // a tree is no entry
  // A path that is not there is a successful lookup with an empty inner value, not an error.
  EXPECT_FALSE(opened->entry_at(*tree, "b/missing").value());

  auto blob = opened->entry_at(*tree, "b/c.txt").value().value();
  // The buffer starts out longer than the blob, so the comparison fails if read_blob appends or
  // leaves an old tail behind.
  std::string buffer = "left over from before";
  ASSERT_TRUE(opened->read_blob(blob.id, buffer));
  EXPECT_EQ(buffer, "c\n");
  // A blob's id is taken over a header with the word blob, the size in decimal and a NUL, then the
  // content. The same bytes therefore give the id the tree holds, with no repository asked.
  EXPECT_EQ(Repository::hash_blob("c\n"), blob.id);
  std::string big(100000, 'x');
  repo.write("big", big);
  EXPECT_EQ(Repository::hash_blob(big).hex(), trimmed(repo.git("hash-object big")));
  // Empty content still has its header, with size 0, so its id is an ordinary one and not zero.
  EXPECT_EQ(Repository::hash_blob("").hex(), trimmed(repo.git("hash-object /dev/null")));
}

TEST_F(HistoryTest, DiffsTreesWithAndWithoutRenames) {
  ScratchRepo repo;
  // Stays the same in both commits, so it must be missing from every list below.
  repo.write("keep.txt", "keep\n");
  repo.write("gone.txt", "gone\n");
  repo.write("old/name.txt", "a\nb\nc\nd\ne\nf\ng\nh\n");
  repo.write("edit.txt", "1\n");
  repo.commit("first", "2020-01-01T00:00:00Z");
  repo.git("rm -q gone.txt");
  // Moved with its content unchanged, which makes it a certain rename. The removed gone.txt has no
  // such partner among the new files and stays a deletion in both modes.
  repo.git("mv old/name.txt new.txt");
  repo.write("edit.txt", "2\n");
  repo.write("added.txt", "new\n");
  repo.commit("second", "2020-01-02T00:00:00Z");
  auto opened = Repository::open_containing(repo.dir());
  ASSERT_TRUE(opened);
  const ObjectId old_tree = opened->tree_of(opened->resolve("HEAD~1").value()).value();
  const ObjectId new_tree = opened->tree_of(opened->resolve("HEAD").value()).value();

  auto render = [](const std::vector<ChangedPath>& paths) {
    std::string text;
    for (const ChangedPath& path : paths) {
      // The status is used as an index into the letters, so the enumerators have to count from 0
      // in the order added, deleted, modified, renamed.
      text += "ADMR"[static_cast<int>(path.status)];
      // The side a change does not have is an empty path and leaves its blank standing: an
      // addition reads "A  added.txt" with two blanks, a deletion "D gone.txt " with one at the
      // end.
      text += " " + path.old_path + " " + path.new_path + "\n";
    }
    return text;
  };
  EXPECT_EQ(render(opened->diff_trees(old_tree, new_tree, false).value()),
            "A  added.txt\nM edit.txt edit.txt\nD gone.txt \nA  new.txt\nD old/name.txt \n");
  auto renamed = opened->diff_trees(old_tree, new_tree, true).value();
  EXPECT_EQ(render(renamed),
            "A  added.txt\nM edit.txt edit.txt\nD gone.txt \nR old/name.txt new.txt\n");
  // Entry 1 is edit.txt in the list just checked. Its two ids have to be those of the content
  // before and after.
  EXPECT_EQ(renamed[1].old_blob.hex(), trimmed(repo.git("rev-parse HEAD~1:edit.txt")));
  EXPECT_EQ(renamed[1].new_blob.hex(), trimmed(repo.git("rev-parse HEAD:edit.txt")));
  EXPECT_TRUE(opened->diff_trees(new_tree, new_tree, true).value().empty());
}

TEST_F(HistoryTest, CommitsParentsAuthorsAfterTheMailmapAndTheWalk) {
  ScratchRepo repo;
  repo.write(".mailmap", "Ada King <ada@example.org> <ada@old.example>\n");
  const std::string root =
      repo.commit("root\n\nbody", "2020-01-01T00:00:00+0200", "ada <ada@old.example>");
  repo.git("checkout -q -b side");
  // Made before the next commit on main but dated a day after it, so that the walk below can tell
  // order by date from order of creation.
  const std::string side = repo.commit("side", "2020-01-03T00:00:00Z", "Bob <bob@example.org>");
  repo.git("checkout -q main");
  const std::string main_commit = repo.commit("main", "2020-01-02T00:00:00Z");
  repo.git("merge -q --no-ff -m merged side", "Ada Lovelace <ada@example.org>",
           "2020-01-04T00:00:00Z");
  const std::string merge = repo.head();

  auto opened = Repository::open_containing(repo.dir());
  ASSERT_TRUE(opened);
  auto parents = opened->parents(id_of(merge)).value();
  // The first parent is the commit of the branch that was merged into, the second that of the
  // branch merged.
  ASSERT_EQ(parents.size(), 2u);
  EXPECT_EQ(parents[0].hex(), main_commit);
  EXPECT_EQ(parents[1].hex(), side);
  EXPECT_TRUE(opened->parents(id_of(root)).value().empty());

  auto author = opened->author(id_of(root)).value();
  EXPECT_EQ(author.name, "Ada King");
  EXPECT_EQ(author.email, "ada@example.org");
  // Midnight at +0200 is 22:00 UTC on the day before: 1577836800 - 7200 = 1577829600. The offset
  // is kept apart, in minutes.
  EXPECT_EQ(author.time, 1577829600);
  EXPECT_EQ(author.offset_minutes, 120);
  // The message has a body after a blank line. Only its first line is the summary.
  EXPECT_EQ(opened->summary(id_of(root)).value(), "root");
  EXPECT_EQ(opened->commit_time(id_of(side)).value(), 1578009600);

  std::vector<std::string> walked;
  ASSERT_TRUE(opened->walk(id_of(merge), [&](const ObjectId& id) {
    walked.push_back(id.hex());
    return true;
  }));
  // Newest first by date: the 4th, the 3rd, the 2nd and the 1st of January. The root is reached
  // through both parents of the merge and has to come once.
  EXPECT_EQ(walked, (std::vector<std::string>{merge, side, main_commit, root}));
  walked.clear();
  ASSERT_TRUE(opened->walk(id_of(merge), [&](const ObjectId& id) {
    walked.push_back(id.hex());
    // Returns false at the second commit, which ends the walk. Being stopped by the callback is
    // still success.
    return walked.size() < 2;
  }));
  EXPECT_EQ(walked.size(), 2u);
}

// The root of HEAD's first-parent line, read commit by commit or from git's commit-graph in
// each form git writes it, with commits past the graph and a graph that is not whole.
TEST_F(HistoryTest, FirstParentRootWithAndWithoutTheCommitGraph) {
  ScratchRepo repo;
  const std::string root = repo.commit("root", "2020-01-01T00:00:00Z");
  // A side line of another root, merged in as a second parent.
  repo.git("checkout -q --orphan other");
  repo.commit("other root", "2020-01-02T00:00:00Z");
  repo.git("checkout -q main");
  repo.commit("main", "2020-01-03T00:00:00Z");
  repo.git("merge -q --no-ff --allow-unrelated-histories -m merged other");
  // Opens the repository anew on each call, so the graph file as it stands at that moment is the
  // one that counts and nothing is carried over from an earlier form.
  const auto root_of_head = [&] {
    auto opened = Repository::open_containing(repo.dir());
    EXPECT_TRUE(opened);
    auto found = opened->first_parent_root(opened->resolve("HEAD").value());
    EXPECT_TRUE(found);
    // A failed search and a line without a known root both turn into "none", which equals no id
    // and so fails the comparison.
    return found && *found ? (*found)->hex() : std::string("none");
  };
  // No graph has been written yet, so this is the answer from the commits alone. The merge's
  // second parent leads to the other root, which would be the wrong one.
  EXPECT_EQ(root_of_head(), root);
  const std::string graph = repo.path(".git/objects/info/commit-graph");
  // Each text goes straight behind "git -C DIR", which is why the -c option can stand before the
  // subcommand. With --split git writes a chain of files in a directory instead of the single
  // file.
  const std::vector<std::string> forms = {"commit-graph write --reachable",
                                          "-c commitGraph.generationVersion=1 commit-graph write "
                                          "--reachable",
                                          "commit-graph write --reachable --split"};
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    ::unlink(graph.c_str());
    repo.git(form);
    // ok() tells of the last git command only, so it has to be asked before head() runs another.
    ASSERT_TRUE(repo.ok());
    auto read = CommitGraph::open(repo.path(".git/objects/"));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->find(id_of(repo.head())));
    EXPECT_EQ(root_of_head(), root);
    // HEAD now lies past the graph, so the search starts at a commit the graph lacks and goes on
    // to ones it holds. Each pass adds one such commit, three in all.
    repo.commit("past the graph", "2020-01-04T00:00:00Z");
    EXPECT_EQ(root_of_head(), root);
  }
  // A graph cut short, or naming places it does not have, is passed over.
  ::unlink(graph.c_str());
  repo.git("commit-graph write --reachable");
  // The whole graph is kept in memory, since the file is overwritten twice below and both damaged
  // forms are made from these bytes.
  std::string bytes = testing_support::read_file(graph);
  testing_support::write_file(graph, bytes.substr(0, bytes.size() / 2));
  EXPECT_EQ(root_of_head(), root);
  // The first place with this name is its row in the graph's table of chunks. The eight bytes
  // after the four of the name are the chunk's offset in the file.
  const std::size_t data = bytes.find("CDAT");
  ASSERT_NE(data, std::string::npos);
  std::string wrong = bytes;
  // Every commit's first parent at a place past the graph's end.
  std::size_t start = 0;
  // The offset is stored with the highest byte first. The cast keeps a byte above 0x7F from being
  // extended with its sign into the upper bits.
  for (int i = 0; i < 8; ++i) start = start << 8 | static_cast<unsigned char>(bytes[data + 4 + i]);
  const int commits = 7;  // two roots, a commit on main, the merge, three past the graphs
  // A commit's record has 36 bytes: 20 for the tree's id, then four for the place of the first
  // parent. Setting the highest of these to 0x60 gives a place of at least 0x60000000 in a graph
  // of seven. For the third record that byte is at start + 72 + 20.
  for (int i = 0; i < commits; ++i) wrong[start + 36 * i + 20] = 0x60;
  testing_support::write_file(graph, wrong);
  EXPECT_EQ(root_of_head(), root);
}

TEST_F(HistoryTest, ShallowCloneHasItsBoundary) {
  ScratchRepo repo;
  for (int i = 0; i < 4; ++i) {
    repo.write("a.txt", std::to_string(i) + "\n");
    repo.commit("c" + std::to_string(i), "2020-01-0" + std::to_string(i + 1) + "T00:00:00Z");
  }
  // With commits c0 to c3, HEAD~1 is c2, the older of the two that a depth of 2 brings over.
  const std::string boundary = trimmed(repo.git("rev-parse HEAD~1"));
  const std::string clone = repo.temp() / "clone";
  repo.git("clone -q --depth=2 file://" + repo.dir() + " " + clone);
  ASSERT_TRUE(repo.ok());
  auto opened = Repository::open_containing(clone);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->shallow());
  ASSERT_EQ(opened->shallow_boundary().size(), 1u);
  EXPECT_EQ(opened->shallow_boundary()[0].hex(), boundary);
  EXPECT_TRUE(opened->is_boundary(id_of(boundary)));
  // The commit object of c2 still names c1 as its parent. At the boundary parents() has to leave
  // it out, or callers would go on to a commit that is not there.
  EXPECT_TRUE(opened->parents(id_of(boundary)).value().empty());
  int walked = 0;
  ASSERT_TRUE(opened->walk(opened->resolve("HEAD").value(), [&](const ObjectId&) {
    ++walked;
    return true;
  }));
  EXPECT_EQ(walked, 2);
  // The line ends at the boundary: no root to tell, with a commit-graph or without.
  EXPECT_EQ(opened->first_parent_root(opened->resolve("HEAD").value()).value(), std::nullopt);
  // This is c1, which exists in the source but not in the clone.
  auto missing = opened->resolve("HEAD~2");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, GitError::Kind::NotFound);
}

TEST_F(HistoryTest, ConfigValuesAndAnotherHandle) {
  ScratchRepo repo;
  repo.git("config blame.ignoreRevsFile first");
  // --add keeps the first value, so the key has two, and config_values has to give both in the
  // order of the file.
  repo.git("config --add blame.ignoreRevsFile second");
  auto opened = Repository::open_containing(repo.dir());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->config_values("blame.ignoreRevsFile").value(),
            (std::vector<std::string>{"first", "second"}));
  // A key that is not set is an empty list, not an error.
  EXPECT_TRUE(opened->config_values("blame.unset").value().empty());
  auto other = opened->reopen();
  ASSERT_TRUE(other);
  EXPECT_EQ(other->work_tree(), opened->work_tree());
}

TEST_F(HistoryTest, ABrokenObjectIsAnErrorNamingIt) {
  ScratchRepo repo;
  repo.write("a.txt", "content\n");
  repo.commit("first", "2020-01-01T00:00:00Z");
  const std::string blob = trimmed(repo.git("rev-parse HEAD:a.txt"));
  // Git keeps a loose object under the first two digits of its id as a directory and the other 38
  // as the file's name.
  const std::string object = repo.path(".git/objects/" + blob.substr(0, 2) + "/" + blob.substr(2));
  ::chmod(object.c_str(), 0644);
  testing_support::write_file(object, "not zlib at all");
  // Opening has to work although an object is damaged. The fault comes to light only when that
  // blob is read, and then as Corrupt, not as an object that is missing.
  auto opened = Repository::open_containing(repo.dir());
  ASSERT_TRUE(opened);
  std::string buffer;
  auto read = opened->read_blob(id_of(blob), buffer);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().subject, blob);
  EXPECT_EQ(read.error().kind, GitError::Kind::Corrupt) << read.error().display();
}

}  // namespace
}  // namespace notesweep::history
