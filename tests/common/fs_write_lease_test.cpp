// The write lease over the window between the check of the old content and the new
// content's being whole, and the piecewise compare where no lease is granted.
#include "fs_write_support.hpp"

namespace {

using namespace fs_write_testing;

// Waits until another process's open of the file at `path` is breaking this process's lease
// on it, as /proc/locks shows ("LEASE  BREAKING ... <device>:<inode> ..."): that process then
// waits in its open. False after 30 seconds without.
bool wait_for_a_lease_break(const std::string& path) {
  const std::string inode = ":" + std::to_string(inode_of(path)) + " ";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (line.find("BREAKING") != std::string::npos && line.find(inode) != std::string::npos) {
        return true;
      }
    }
    std::this_thread::yield();
  }
  return false;
}

// Another program, in a child: opens the file for writing, which waits while the write
// holds its lease, takes the tools' lock, sends what it finds there through a pipe and
// appends its own line.
class Opener {
 public:
  explicit Opener(const std::string& path) {
    if (::pipe2(found_, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ != 0) {
      ::close(found_[1]);
      return;
    }
    // Only its pipe: a copy of the write's descriptor would hold the write's lock.
    if (found_[1] > 3) ::close_range(3, found_[1] - 1, 0);
    ::close_range(found_[1] + 1, ~0U, 0);
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    std::string text = testing_support::read_file(path);
    const bool sent =
        ::write(found_[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const std::string_view edit = "by the other program\n";
    ::_exit(sent && ::write(fd, edit.data(), edit.size()) == static_cast<ssize_t>(edit.size()) ? 0
                                                                                               : 1);
  }
  Opener(const Opener&) = delete;
  Opener& operator=(const Opener&) = delete;

  // What it found, once it has ended, and whether it ended well.
  std::string found() {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(found_[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(found_[0]);
    return text;
  }
  bool ended_well() const {
    int status = 0;
    return ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  int found_[2] = {-1, -1};
  pid_t pid_ = -1;
};

std::unique_ptr<Opener> open_in_the_window(const std::string& path) {
  auto opener = std::make_unique<Opener>(path);
  EXPECT_TRUE(wait_for_a_lease_break(path));
  return opener;
}

// A program that opens the file while it is being written in place, before the first byte
// is overwritten or after, waits until the new content is whole and synced and finds it
// there: its edit lands after the repair, and the write is not done again.
TEST(WriteLease, AnOpenDuringTheWriteInPlaceWaitsAndFindsTheNewContent) {
  // At the room's reservation, before the first byte; before the sync, after the last.
  for (const Call at : {Call::Fallocate, Call::Fsync}) {
    SCOPED_TRACE(at == Call::Fallocate ? "before the first byte" : "before the sync");
    TempDir dir;
    const std::string path = dir / "a.rs";
    testing_support::write_file(path, "old text\n");
    fs::create_hard_link(path, dir / "b.rs");
    FaultySystemCalls fake;
    fake.grant_leases();
    std::unique_ptr<Opener> opener;
    fake.before(on(at, "a.rs"), [&] { opener = open_in_the_window(path); });
    const common::FsResult<void> written = upper_case(path, fake);
    ASSERT_TRUE(written) << written.error().debug();
    ASSERT_TRUE(opener);
    EXPECT_EQ(opener->found(), "OLD TEXT\n");
    EXPECT_TRUE(opener->ended_well());
    EXPECT_EQ(testing_support::read_file(path), "OLD TEXT\nby the other program\n");
    EXPECT_EQ(fake.count(Call::Fallocate), 1);
  }
}

// A program that opens the file between the check and the exchange holds the old file: the
// write starts again rather than exchange it away, and the other program's edit is never
// lost, whichever of the two then writes first.
TEST(WriteLease, AnOpenBeforeTheExchangeSendsTheWriteToTheChangedFilePath) {
  TempDir dir;
  const std::string path = dir / "a.rs";
  testing_support::write_file(path, "old text\n");
  FaultySystemCalls fake;
  fake.grant_leases();
  std::unique_ptr<Opener> opener;
  // The new file is whole; the check and the exchange come next.
  fake.before(on_new_file(Call::Close), [&] { opener = open_in_the_window(path); });
  const common::FsResult<void> written = upper_case(path, fake);
  ASSERT_TRUE(written) << written.error().debug();
  ASSERT_TRUE(opener);
  EXPECT_TRUE(opener->ended_well());
  const std::string now = testing_support::read_file(path);
  EXPECT_TRUE(now == "OLD TEXT\nBY THE OTHER PROGRAM\n" ||
              now == "OLD TEXT\nby the other program\n")
      << now;
  EXPECT_EQ(names_in(dir.path()), "a.rs ");
}

// Where the file is held open elsewhere no lease is granted: the file is written in place
// (a replace would leave the holder writing to the old file), and each piece of the old
// content is compared right before it is overwritten, so that an edit ahead of the piece
// being written sends the write to the changed-file path, its own bytes put back.
TEST(WriteLease, HeldOpenElsewhereTheFileIsComparedPieceByPiece) {
  for (bool racy : {false, true}) {
    SCOPED_TRACE(racy ? "old bytes kept in memory" : "old bytes from the backup");
    TempDir dir;
    const std::string path = dir / "a.rs";
    std::string old_content(3 << 20, 'o');
    for (std::size_t i = 0; i < old_content.size(); i += 64) old_content[i] = '\n';
    testing_support::write_file(path, old_content);
    const int holder = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    FaultySystemCalls fake;
    fake.grant_leases();
    if (racy) fake.freeze_times({1'700'000'000, 0}, {1'700'000'000, 500'000'000});
    // After the first piece is compared, before it is written: an edit far ahead of it.
    const std::size_t edit_at = (2 << 20) + 100;
    fake.before(on(Call::Pwrite, "a.rs"),
                [&] { ASSERT_EQ(::pwrite(holder, "E", 1, static_cast<off_t>(edit_at)), 1); });
    const common::FsResult<void> written = upper_case(path, fake);
    ::close(holder);
    EXPECT_TRUE(fake.all_faults_hit());
    ASSERT_TRUE(written) << written.error().debug();
    std::string expected = old_content;
    expected[edit_at] = 'E';
    for (char& ch : expected) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(testing_support::read_file(path), expected);
    EXPECT_GE(fake.count(Call::Fallocate), 2);  // written twice: the first try was put back
    EXPECT_EQ(names_in(dir.path()), "a.rs ");
  }
}

}  // namespace
