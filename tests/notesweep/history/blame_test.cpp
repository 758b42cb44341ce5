// Blame of every line against `git blame --porcelain` on the same scratch repository.

#include "history/blame.hpp"

#include "history/blame_ahead.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "history/scratch_repo.hpp"

namespace notesweep::history {
namespace {

using history_test::have_git;
using history_test::ScratchRepo;
using testing_support::shell_quoted;

// What git says of one line, in the terms of BlameCommit.
struct Line {
  std::string commit;
  std::string author;
  std::string email;
  std::int64_t time = 0;
  // Minutes east of UTC, as minutes_of reads them from git: +0100 is 60 and -0500 is -300.
  int offset = 0;
  std::string summary;
  // Compares all six fields, so a wrong author, time zone or summary fails a case as surely as a
  // wrong commit.
  bool operator==(const Line&) const = default;
};

// Lets a failed comparison print readable lines. The id is cut to 8 digits here, but the
// comparison uses the whole of it.
std::ostream& operator<<(std::ostream& out, const Line& line) {
  return out << line.commit.substr(0, 8) << " " << line.author << " <" << line.email << "> "
             << line.time << " " << line.offset << " " << line.summary;
}

// The sign is taken off before the number is read and put back at the end, so that it covers hours
// and minutes alike: "-0530" gives 530, then 5 * 60 + 30 = 330, and returns -330.
int minutes_of(const std::string& tz) {
  const int hhmm = std::stoi(tz.substr(1));
  const int minutes = hhmm / 100 * 60 + hhmm % 100;
  return tz[0] == '-' ? -minutes : minutes;
}

// git's answer for every line of `path`, run in `dir` with `extra` options.
std::vector<Line> git_blame(const ScratchRepo& repo, const std::string& dir,
                            const std::string& path, const std::string& extra = "") {
  // `dir` is separate from `repo` because a clone can be blamed with the environment of the
  // repository it came from. `extra` goes in unquoted, so it may hold an option and its argument;
  // the path follows "--", so it can't be taken for an option or a revision.
  auto [out, ok] = history_test::shell(repo.env() + " git -C " + shell_quoted(dir) +
                                       " blame --porcelain " + extra + " -- " + shell_quoted(path));
  EXPECT_TRUE(ok) << out;
  // The porcelain format gives a commit's author and summary just once, at the first line blamed
  // on it. They are kept here by id, and later lines of the same commit copy them.
  std::map<std::string, Line> commits;
  std::vector<Line> lines;
  std::istringstream in(out);
  std::string current;
  for (std::string text; std::getline(in, text);) {
    // A tab starts the text of the blamed line and closes its record, so the headers that fill
    // commits[current] have been read by now. This test has to come before the header parsing,
    // since the text of a line may itself look like a header.
    if (text.starts_with('\t')) {
      lines.push_back(commits[current]);
      continue;
    }
    const auto space = text.find(' ');
    const std::string key = text.substr(0, space);
    // Some headers, such as "boundary", are a lone word. Without the check, npos + 1 would wrap to
    // 0 and the value would be the whole line again.
    const std::string value = space == std::string::npos ? "" : text.substr(space + 1);
    // A record opens with the full id of its commit. The length and the hex digits tell it from
    // the header words, which are shorter than 40 characters.
    if (key.size() == 40 && key.find_first_not_of("0123456789abcdef") == std::string::npos) {
      current = key;
      commits[key].commit = key;
    } else if (key == "author") {
      commits[current].author = value;
    } else if (key == "author-mail") {
      commits[current].email = value.substr(1, value.size() - 2);
    } else if (key == "author-time") {
      commits[current].time = std::stoll(value);
    } else if (key == "author-tz") {
      commits[current].offset = minutes_of(value);
    } else if (key == "summary") {
      commits[current].summary = value;
    }
  }
  return lines;
}

// Line numbers start at 1: a count of 3 gives 1, 2, 3, and a count of 0 gives no lines.
std::vector<std::uint32_t> all_lines(std::size_t count) {
  std::vector<std::uint32_t> lines;
  for (std::uint32_t i = 1; i <= count; ++i) lines.push_back(i);
  return lines;
}

// Ours for every line of each path, with the times of uncommitted lines left out; with
// `ahead`, as the process that reads ahead answers.
std::vector<std::vector<Line>> our_blame(
    const std::string& dir, const std::vector<std::pair<std::string, std::size_t>>& files,
    BlameOptions options = {}, BlameResult* whole = nullptr, bool ahead = false) {
  auto repo = Repository::open_containing(dir);
  // EXPECT rather than ASSERT here and below, because ASSERT returns without a value and this
  // function has a result to return.
  EXPECT_TRUE(repo) << repo.error().display();
  std::vector<BlameRequest> requests;
  // The files go into one call as one request each, and the callers rely on the answers coming
  // back in the same order: ours[f] is compared with files[f].
  for (const auto& [path, count] : files) requests.push_back({path, all_lines(count)});
  GitResult<BlameResult> result;
  if (ahead) {
    auto process = BlameAhead::start(*repo);
    EXPECT_TRUE(process);
    auto answered = process->blame(requests, options);
    EXPECT_TRUE(answered) << "no answer";
    // There are two layers of failure: the outer one says whether the process answered, the inner
    // one whether the blame itself worked. Only the outer one is opened here, and the inner one is
    // checked below for both ways of blaming.
    if (answered) result = std::move(*answered);
  } else {
    result = blame_lines(*repo, requests, options);
  }
  EXPECT_TRUE(result) << result.error().display();
  std::vector<std::vector<Line>> out;
  for (const auto& lines : result->lines) {
    auto& file = out.emplace_back();
    // Each requested line is an index into result->commits, so lines of the same commit share one
    // entry there.
    for (std::uint32_t index : lines) {
      const BlameCommit& c = result->commits[index];
      file.push_back({c.id.hex(), c.author.name, c.author.email, c.author.time,
                      c.author.offset_minutes, c.summary});
    }
  }
  // For callers that check what Line doesn't carry, such as `boundary`, `shallow_depth` and the
  // number of commits.
  if (whole != nullptr) *whole = *result;
  return out;
}

// Reads the work tree, so uncommitted lines count too. A line is counted by its newline, so the
// files of the cases must end in one for the count to agree with git's.
std::size_t line_count(const ScratchRepo& repo, const std::string& path) {
  const std::string text = testing_support::read_file(repo.path(path));
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// One history per case, built by `make`; every file named is compared line by line.
struct BlameCase {
  // Printed when a comparison fails, and also turned into the name of the test instance, so two
  // names must still differ when reduced to letters and digits.
  const char* name;
  // What this leaves in the work tree, committed or not, is what both sides blame.
  std::function<void(ScratchRepo&)> make;
  std::vector<std::string> files;
  // Given to git alone, since our side finds its list through ignored_revisions. git has to be
  // told of .git-blame-ignore-revs, while a list set by configuration needs no option here.
  std::string git_options = "";
};

// The .mailmap case rewrites this address, so a change here needs the same change there.
const char* const kBob = "Bob Builder <bob@example.org>";

std::vector<BlameCase> line_cases() {
  return {
      {"a line moved",
       [](ScratchRepo& r) {
         r.write("f.txt", "one\ntwo\nthree\nfour\nfive\n");
         r.commit("first", "2020-01-01T00:00:00+0100");
         r.write("f.txt", "one\nthree\nfour\nfive\ntwo\n");
         r.commit("move two", "2020-01-02T00:00:00-0500", kBob);
       },
       {"f.txt"}},
      {"a line changed twice",
       [](ScratchRepo& r) {
         r.write("f.txt", "a\nb\nc\n");
         r.commit("first", "2020-01-01T00:00:00Z");
         r.write("f.txt", "a\nB\nc\n");
         r.commit("second", "2020-01-02T00:00:00Z", kBob);
         r.write("f.txt", "a\nBB\nc\nd\n");
         r.commit("third", "2020-01-03T00:00:00Z");
       },
       {"f.txt"}},
      {"a file renamed and changed",
       [](ScratchRepo& r) {
         r.write("old/name.c", "int a;\nint b;\nint c;\nint d;\nint e;\nint f;\n");
         r.write("other.c", "x\n");
         r.commit("first", "2020-01-01T00:00:00Z");
         r.git("mv old/name.c new.c");
         // Five of the six lines are kept, enough for git to see a rename although the content
         // changes in the same commit. In the end a, c, d and e are traced back to old/name.c, F
         // belongs to the second commit and B to the third.
         r.write("new.c", "int a;\nint b;\nint c;\nint d;\nint e;\nint F;\n");
         r.commit("rename", "2020-01-02T00:00:00Z", kBob);
         r.write("new.c", "int a;\nint B;\nint c;\nint d;\nint e;\nint F;\n");
         r.commit("edit", "2020-01-03T00:00:00Z");
       },
       {"new.c", "other.c"}},
  };
}

std::vector<BlameCase> merge_and_ignore_cases() {
  return {
      {"a merge with the change on either side",
       [](ScratchRepo& r) {
         r.write("f.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n");
         r.write("g.txt", "g\n");
         r.commit("base", "2020-01-01T00:00:00Z");
         r.git("checkout -q -b side");
         r.write("f.txt", "1\n2\n3\n4\n5\n6\n7\n8\nside\n");
         r.write("g.txt", "g side\n");
         // Dated after the main commit that is made later, so the order of dates and the order of
         // creation disagree.
         r.commit("side", "2020-01-03T00:00:00Z", kBob);
         r.git("checkout -q main");
         r.write("f.txt", "main\n2\n3\n4\n5\n6\n7\n8\n9\n");
         r.commit("main", "2020-01-02T00:00:00Z");
         r.git("merge -q --no-ff -m merge side", "Ada Lovelace <ada@example.org>",
               "2020-01-04T00:00:00Z");
         // Each line has one source: 1 from main, 5 from this last commit, 9 from side through the
         // merge's second parent, and the rest from base. g.txt comes wholly from side.
         r.write("f.txt", "main\n2\n3\n4\nafter\n6\n7\n8\nside\n");
         r.commit("after", "2020-01-05T00:00:00Z");
       },
       {"f.txt", "g.txt"}},
      {"a merge that resolves a conflict",
       [](ScratchRepo& r) {
         r.write("f.txt", "1\n2\n3\n");
         r.commit("base", "2020-01-01T00:00:00Z");
         r.git("checkout -q -b side");
         r.write("f.txt", "1\nside\n3\n");
         r.commit("side", "2020-01-02T00:00:00Z", kBob);
         r.git("checkout -q main");
         r.write("f.txt", "1\nmain\n3\n");
         r.commit("main", "2020-01-03T00:00:00Z");
         r.git("merge -q side");
         // "main" is found in the first parent, but "both" is in neither, so the merge commit
         // itself must get that line.
         r.write("f.txt", "1\nmain\nboth\n3\n");
         r.commit("merge", "2020-01-04T00:00:00Z");
       },
       {"f.txt"}},
      {"a .mailmap",
       [](ScratchRepo& r) {
         r.write(".mailmap", "Robert Builder <robert@example.org> <bob@example.org>\n");
         r.write("f.txt", "a\n");
         r.commit("first", "2020-01-01T00:00:00Z", kBob);
       },
       {"f.txt"}},
      {"an ignore-revs file",
       [](ScratchRepo& r) {
         r.write("f.c", "int a=1;\nint b=2;\nint c=3;\nkeep\n");
         r.commit("first", "2020-01-01T00:00:00Z");
         r.write("f.c", "int a=1;\nint b=2;\nint c=3;\nkeep\nadded\n");
         r.commit("second", "2020-01-02T00:00:00Z", kBob);
         // With this commit ignored, the three respaced lines pass to the first commit and "added"
         // stays with the second. "new line" has no older line to go to, so it remains with the
         // ignored commit.
         r.write("f.c", "int a = 1;\nint b = 2;\nint c = 3;\nkeep\nadded\nnew line\n");
         const std::string format = r.commit("format", "2020-01-03T00:00:00Z");
         r.write(".git-blame-ignore-revs", "# formatting\n" + format + "\n");
         r.commit("ignore it", "2020-01-04T00:00:00Z");
       },
       {"f.c"},
       "--ignore-revs-file .git-blame-ignore-revs"},
      {"blame.ignoreRevsFile with a commit that splits lines and adds others",
       [](ScratchRepo& r) {
         r.write("f.c", "int f(int a, int b) { return a + b; }\nint x = 1;\nlast\n");
         r.write("g.c", "alpha beta\ngamma delta\nlast\n");
         r.commit("first", "2020-01-01T00:00:00Z");
         r.write("f.c", "int f(int a, int b) { return a + b; }\nint x = 1;\nsecond\nlast\n");
         r.commit("second", "2020-01-02T00:00:00Z", kBob);
         // One line becomes three, so the blame must decide which of the pieces take on the commit
         // of the old line.
         r.write("f.c", "int f(int a, int b) {\n  return a + b;\n}\nint  x = 1;\nsecond\nlast\n");
         // Respaced lines with a clear older counterpart surround two that share no word with
         // them, so matched and unmatched lines meet in one changed stretch.
         r.write("g.c", "alpha  beta\nqqqq\nwwww\ngamma  delta\nlast\n");
         const std::string format = r.commit("format", "2020-01-03T00:00:00Z");
         // The comment after the id and the empty line both have to be accepted by the reader of
         // the list.
         r.write("revs/ignored", format + "  # layout only\n\n");
         r.git("config blame.ignoreRevsFile revs/ignored");
       },
       {"f.c", "g.c"}},
      {"an uncommitted edit",
       [](ScratchRepo& r) {
         r.write("f.txt", "a\nb\nc\n");
         r.commit("first", "2020-01-01T00:00:00Z");
         r.write("f.txt", "a\nchanged\nc\nadded\n");
       },
       {"f.txt"}},
  };
}

class BlameAgainstGit : public ::testing::TestWithParam<BlameCase> {};

// Builds the history of the case, blames each of its files in four ways and compares each answer
// with git's, line by line.
TEST_P(BlameAgainstGit, EveryLineAsGitBlamesIt) {
  if (!have_git()) GTEST_SKIP() << "git is not installed";
  const BlameCase& c = GetParam();
  ScratchRepo repo;
  c.make(repo);
  std::vector<std::pair<std::string, std::size_t>> files;
  for (const std::string& file : c.files) files.push_back({file, line_count(repo, file)});
  BlameOptions options;
  // Opened after `make` has run, so that the ignore list and the configuration it wrote are there
  // to be found.
  auto opened = Repository::open_containing(repo.dir());
  ASSERT_TRUE(opened);
  options.ignore = ignored_revisions(*opened).value();
  // The answer must not depend on how the work is shared out: one thread, three threads, three
  // with `processes` set, and the same again through BlameAhead.
  for (auto [threads, processes, ahead] :
       {std::tuple{1u, false, false}, {3u, false, false}, {3u, true, false}, {3u, true, true}}) {
    options.threads = threads;
    options.processes = processes;
    const auto ours = our_blame(repo.dir(), files, options, nullptr, ahead);
    for (std::size_t f = 0; f < files.size(); ++f) {
      auto theirs = git_blame(repo, repo.dir(), files[f].first, c.git_options);
      // Stops the test if git failed or its output was misread, before an empty or short answer is
      // compared.
      ASSERT_EQ(theirs.size(), files[f].second) << c.name;
      auto mine = ours[f];
      // git dates uncommitted lines at the moment it runs.
      for (auto* side : {&theirs, &mine}) {
        for (Line& line : *side) {
          // The comma puts both assignments under the condition. Lines of real commits keep their
          // times, which are still compared.
          if (line.commit == std::string(40, '0')) line.time = 0, line.offset = 0;
        }
      }
      EXPECT_EQ(mine, theirs) << c.name << ": " << files[f].first << " on " << threads
                              << (ahead ? " ahead" : "");
    }
  }
}

std::vector<BlameCase> cases() {
  std::vector<BlameCase> all = line_cases();
  for (BlameCase& c : merge_and_ignore_cases()) all.push_back(std::move(c));
  return all;
}

// The cases are built when the tests are registered, outside any test, so they just hold
// functions; no repository is made until a test calls `make`.
INSTANTIATE_TEST_SUITE_P(Histories, BlameAgainstGit, ::testing::ValuesIn(cases()),
                         [](const auto& info) {
                           std::string name;
                           // Test names may hold only letters, digits and underscores, so the rest
                           // is dropped: "a .mailmap" becomes "amailmap".
                           for (const char* p = info.param.name; *p != 0; ++p) {
                             // isalnum is undefined for negative values, which a plain char can
                             // have.
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

TEST(Blame, AShallowCloneAttributesOlderLinesToItsBoundary) {
  if (!have_git()) GTEST_SKIP() << "git is not installed";
  ScratchRepo repo;
  std::string text;
  for (int i = 0; i < 4; ++i) {
    // Each commit adds one line, so line n belongs to commit c(n-1) in the full history.
    text += "line " + std::to_string(i) + "\n";
    repo.write("f.txt", text);
    repo.commit("c" + std::to_string(i), "2020-01-0" + std::to_string(i + 1) + "T00:00:00Z");
  }
  const std::string clone = repo.temp() / "clone";
  repo.git("clone -q --depth=2 file://" + repo.dir() + " " + clone);
  ASSERT_TRUE(repo.ok());
  BlameResult result;
  const auto ours = our_blame(clone, {{"f.txt", 4}}, {}, &result);
  EXPECT_EQ(ours[0], git_blame(repo, clone, "f.txt"));
  EXPECT_EQ(result.shallow_depth, 2u);
  ASSERT_EQ(result.commits.size(), 2u);
  EXPECT_TRUE(result.commits[result.lines[0][0]].boundary);
  EXPECT_FALSE(result.commits[result.lines[0][3]].boundary);
  // The full history has no boundary.
  our_blame(repo.dir(), {{"f.txt", 4}}, {}, &result);
  EXPECT_EQ(result.shallow_depth, 0u);
}

TEST(Blame, FilesNoCommitHoldsAreNotCommitted) {
  if (!have_git()) GTEST_SKIP() << "git is not installed";
  // Has no commit at all, so there is no HEAD to start the blame from.
  ScratchRepo empty("empty");
  empty.write("new.txt", "a\n");
  BlameOptions options;
  // A fixed clock, so that the time given to the uncommitted line can be checked exactly.
  options.now = 1700000000;
  options.now_offset_minutes = 60;
  BlameResult result;
  our_blame(empty.dir(), {{"new.txt", 1}}, options, &result);
  ASSERT_EQ(result.commits.size(), 1u);
  const BlameCommit& c = result.commits[0];
  EXPECT_TRUE(c.id.is_zero());
  EXPECT_EQ(c.author.name, "Not Committed Yet");
  EXPECT_EQ(c.author.email, "not.committed.yet");
  EXPECT_EQ(c.author.time, 1700000000);
  EXPECT_EQ(c.summary, "Version of new.txt from new.txt");

  ScratchRepo repo;
  repo.write("tracked.txt", "t\n");
  // A committed link: its lines, as the scan reads them, are those of the file it names.
  ASSERT_EQ(::symlink("tracked.txt", repo.path("link.txt").c_str()), 0);
  repo.commit("first", "2020-01-01T00:00:00Z");
  // Written after the commit, so HEAD exists but doesn't hold this file.
  repo.write("untracked.txt", "u\nv\n");
  const auto ours = our_blame(
      repo.dir(), {{"untracked.txt", 2}, {"tracked.txt", 1}, {"link.txt", 1}}, {}, &result);
  EXPECT_EQ(ours[0][0].commit, std::string(40, '0'));
  EXPECT_EQ(ours[0][1].commit, std::string(40, '0'));
  EXPECT_EQ(ours[1], git_blame(repo, repo.dir(), "tracked.txt"));
  // Compared with tracked.txt and not with git, because what git stores for a link is the path it
  // names, not the lines of that file.
  EXPECT_EQ(ours[2], ours[1]);
}

TEST(Blame, ABrokenObjectIsAnErrorNamingIt) {
  if (!have_git()) GTEST_SKIP() << "git is not installed";
  ScratchRepo repo;
  repo.write("f.txt", "a\nb\n");
  repo.commit("first", "2020-01-01T00:00:00Z");
  // Read while HEAD is still the first commit, so this is the blob of the older version. The cut
  // to 40 digits drops the newline git prints.
  const std::string old_blob = repo.git("rev-parse HEAD:f.txt").substr(0, 40);
  repo.write("f.txt", "a\nc\n");
  repo.commit("second", "2020-01-02T00:00:00Z");
  // A loose object is stored under the first two digits of its id, in a file named by the other
  // 38.
  const std::string object =
      repo.path(".git/objects/" + old_blob.substr(0, 2) + "/" + old_blob.substr(2));
  ::chmod(object.c_str(), 0644);
  // git writes its objects read-only, hence the change of mode before this.
  testing_support::write_file(object, "broken");
  auto opened = Repository::open_containing(repo.dir());
  ASSERT_TRUE(opened);
  // To tell which lines are older than the second commit, the blame has to read the broken blob.
  // The error must name that blob, not the file or the commit.
  auto result = blame_lines(*opened, {{"f.txt", {1, 2}}}, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().subject, old_blob);
  // The same error from the process that reads ahead.
  auto process = BlameAhead::start(*opened);
  ASSERT_TRUE(process);
  auto answered = process->blame({{"f.txt", {1, 2}}}, {});
  ASSERT_TRUE(answered);
  // The process did answer, and its answer is the error: a failed blame is not the same as no
  // answer.
  ASSERT_FALSE(*answered);
  EXPECT_EQ(answered->error().subject, old_blob);
  // Kind and message must come through the passage between the processes unchanged, not just the
  // subject.
  EXPECT_EQ(answered->error().kind, result.error().kind);
  EXPECT_EQ(answered->error().message, result.error().message);
}

TEST(Blame, AnIgnoreRevsFileThatIsNotThereOrNotIdsIsAnError) {
  if (!have_git()) GTEST_SKIP() << "git is not installed";
  ScratchRepo repo;
  auto opened = Repository::open_containing(repo.dir());
  ASSERT_TRUE(opened);
  // Without configuration a missing .git-blame-ignore-revs is no list.
  EXPECT_TRUE(ignored_revisions(*opened).value().empty());
  repo.write(".git-blame-ignore-revs", "not-an-id\n");
  // The repository is not reopened, so the list has to be read at the time of the call.
  auto bad = ignored_revisions(*opened);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid object name: not-an-id");
  repo.git("config blame.ignoreRevsFile missing");
  // Opened afresh after each change of the configuration, so that the new setting is the one in
  // force.
  opened = Repository::open_containing(repo.dir());
  auto missing = ignored_revisions(*opened);
  ASSERT_FALSE(missing);
  // A relative name is taken from the top of the work tree.
  EXPECT_EQ(missing.error().subject, repo.path("missing"));
  // An empty value forgets the files before it; nothing is left to read.
  repo.git("config --add blame.ignoreRevsFile ''");
  opened = Repository::open_containing(repo.dir());
  // The malformed .git-blame-ignore-revs is still there, so an empty list also shows that it is
  // not read once the key is configured, even to nothing.
  EXPECT_TRUE(ignored_revisions(*opened).value().empty());
}

}  // namespace
}  // namespace notesweep::history
