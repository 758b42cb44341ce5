// Fault injection on the built tools: each of the five tools that write a file is made to
// fail at its first write, or at the read before it, and must report the error the way
// every tool does while the files it was about to replace stay byte for byte as they were,
// with no temporary file left beside them. (A directory at the target path is covered by
// the repair tools' shared suite and by notesweep's own tests.) Also what a rewrite keeps of
// its target (ACL, attributes).
#include "fault_support.hpp"

namespace {

using namespace fault_testing;

TEST_P(Fault, AWriteCutShortByTheFileSizeLimitLosesNothing) {
  // One byte short of the output: the write fails at its very end, past the target's own
  // size wherever the tool makes the file longer.
  const std::size_t size = output_size();
  ASSERT_GT(size, 0u);
  // A second name for the target makes the tool write it where it is rather than replace it.
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "hard-linked target" : "plain target");
    if (linked) fs::create_hard_link(target(), target() + ".link");
    const Tree before = files();
    RunOptions limited;
    limited.file_size_limit = size - 1;
    auto result = run(limited);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, kFileTooLarge);
    EXPECT_EQ(files(), before);
  }
}

TEST_P(Fault, AReadOnlyTargetIsRefusedAndKept) {
  ASSERT_EQ(::chmod(target().c_str(), 0444), 0);
  const Tree before = files();
  auto result = run(as_user());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, kPermissionDenied);
  EXPECT_EQ(files(), before);
}

TEST_P(Fault, ATargetInADirectoryThatTakesNoNewFileIsStillWrittenWhole) {
  // The tool may not put a temporary file beside the target, so it writes in place; a
  // write that the size limit cuts short must still leave the old content.
  const std::size_t size = output_size();
  const std::string dir = fs::path(target()).parent_path();
  ASSERT_EQ(::chmod(target().c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
  const Tree before = files();
  RunOptions options = as_user();
  options.file_size_limit = size - 1;
  auto result = run(options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, kFileTooLarge);
  EXPECT_EQ(files(), before);
}

TEST_P(Fault, ALinkToAMissingFileIsReadAsMissingOrWrittenThrough) {
  const Target& t = GetParam();
  fs::remove(target());
  testing_support::make_dirs(ws / "elsewhere");
  const fs::path link_text =
      fs::relative(ws / "elsewhere/gone.rs", fs::path(target()).parent_path());
  fs::create_symlink(link_text, target());
  const Tree before = files();

  auto result = run();
  EXPECT_EQ(fs::read_symlink(target()), link_text);
  if (t.tool == "notesweep") {
    // The report is written, as a direct write would write it: through the link.
    EXPECT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(fs::is_regular_file(ws / "elsewhere/gone.rs"));
    EXPECT_TRUE(testing_support::read_file(ws / "elsewhere/gone.rs").starts_with("# TODO"));
  } else {
    // A repair reads first, finds nothing, and creates nothing.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, kNotFound);
    EXPECT_EQ(files(), before);
    EXPECT_FALSE(testing_support::exists(ws / "elsewhere/gone.rs"));
    EXPECT_TRUE(fs::is_empty(ws / "elsewhere"));
  }
}

TEST_P(Fault, TheTargetsAclAndAttributesAreKeptWithoutWideningTheGroup) {
  const std::string expected = output();
  if (!testing_support::set_acl(target(), testing_support::kNamedUserAcl))
    GTEST_SKIP() << "the temporary directory's file system takes no ACL";
  if (::setxattr(target().c_str(), "user.origin", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "the temporary directory's file system takes no user.* attribute";
  }
  struct stat before {};
  ASSERT_EQ(::stat(target().c_str(), &before), 0);
  const std::string acl_before = acl_text(target());
  const std::vector<std::string> names = names_in(fs::path(target()).parent_path());

  run();
  struct stat after {};
  ASSERT_EQ(::stat(target().c_str(), &after), 0);
  EXPECT_EQ(testing_support::read_file(target()), expected);
  EXPECT_EQ(acl_text(target()), acl_before);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(attribute(target(), "user.origin"), "kept");
  EXPECT_EQ(names_in(fs::path(target()).parent_path()), names);
}

// With SIGXFSZ at its default, which kills: the limit is seen before the first byte.
TEST_P(Fault, AFileSizeLimitBelowTheOutputIsError27AndLeavesNoTemporaryFile) {
  const std::size_t size = output_size();
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "hard-linked target" : "plain target");
    if (linked) fs::create_hard_link(target(), target() + ".link");
    TempDir scratch;
    const Tree before = files();
    pid_t pid =
        launch(GetParam().tool, ws / GetParam().run_dir,
               {.err = scratch / "err", .tmpdir = scratch.path(), .file_size_limit = size - 1});
    EXPECT_EQ(wait_for(pid), 1);
    EXPECT_EQ(testing_support::read_file(scratch / "err"), kFileTooLarge);
    EXPECT_EQ(files(), before);
    EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"err"});
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, Fault, testing::ValuesIn(kTargets), target_name);

// In a directory that never drops a name, a run writes in place behind a backup kept
// elsewhere and leaves nothing there; a leftover it cannot remove is an error naming it.
TEST_P(Fault, AnAppendOnlyDirectoryGetsNoDebrisAndALeftoverThereIsNamed) {
  if (!testing_support::is_root()) GTEST_SKIP() << "chattr +a needs root";
  TempDir normal;
  fs::copy(ws.path(), normal.path(), fs::copy_options::recursive);
  const std::string dir = fs::path(target()).parent_path();
  std::vector<testing_support::RunResult> expected;
  for (int i = 0; i < 2; ++i) {
    expected.push_back(testing_support::run_tool(GetParam().tool, normal / GetParam().run_dir));
  }
  {
    AppendOnly append_only(dir);
    if (!append_only.set()) GTEST_SKIP() << "this file system takes no append-only flag";
    for (const auto& want : expected) {
      auto result = run();
      EXPECT_EQ(result.status, want.status);
      EXPECT_EQ(result.out, want.out);
      EXPECT_EQ(result.err, want.err);
    }
    EXPECT_TRUE(files() == testing_support::snapshot(normal.path()));
  }
  const std::string name = fs::path(target()).filename();
  const std::string leftover = dir + "/." + name + ".0123456789abcdef.tmp";
  testing_support::write_file(leftover, "left by a killed run\n");
  const Tree before = files();
  AppendOnly append_only(dir);
  ASSERT_TRUE(append_only.set());
  auto result = run();
  EXPECT_EQ(result.status, 1);
  // Named as the tool names the file it writes, relative to where it runs.
  const std::string shown = fs::path(leftover).lexically_relative(ws / GetParam().run_dir);
  EXPECT_NE(result.err.find("path: \"" + shown + "\" }"), std::string::npos) << result.err;
  EXPECT_TRUE(files() == before);
}

// With standard input and standard error closed, a file the tool opens could take one of
// their numbers, and a notice meant for standard error would go into it: a run that waits
// for another's lock (and says so) leaves its file as a run on its own does.
TEST_P(Fault, ClosedStandardDescriptorsLetNoNoticeIntoTheFile) {
  // What a run on its own gives (a repair tool stops at the next file, missing here).
  TempDir copy;
  fs::copy(ws.path(), copy.path(), fs::copy_options::recursive);
  const int status = testing_support::run_tool(GetParam().tool, copy / GetParam().run_dir).status;
  const std::string expected = testing_support::read_file(copy / GetParam().path);
  const int held = ::open(target().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const pid_t pid =
      launch(GetParam().tool, ws / GetParam().run_dir, {.input_and_error_closed = true});
  // A lock request blocked on the target is past the quiet part of the wait, the notice
  // written: the kernel's table of locks shows it.
  ASSERT_TRUE(wait_for_a_blocked_lock(target()));
  ::close(held);
  EXPECT_EQ(testing_support::wait_within(pid, 30), status);
  EXPECT_EQ(testing_support::read_file(target()), expected);
}

// The name a run gives the backup of `path` in the temporary directory: the file's device and
// inode and the user say whose it is.
std::string temp_backup_name(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  char tag[96];
  std::snprintf(tag, sizeof tag, ".dev%llx-ino%llu-uid%u",
                static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino), static_cast<unsigned>(::geteuid()));
  return "." + fs::path(path).filename().string() + tag + ".0123456789abcdef.backup";
}

// A backup beside the target or in the temporary directory is what a run stopped midway in
// place leaves: the next run, --diff and --check stop before they touch a file, and say
// which backup to look at and how to put it back.
TEST_P(Fault, ABackupLeftBesideTheTargetOrInTheTemporaryDirectoryStopsEveryMode) {
  const bool previews = GetParam().tool != "notesweep";
  for (bool in_temp : {false, true}) {
    SCOPED_TRACE(in_temp ? "in the temporary directory" : "beside the target");
    TempDir tmp;
    const std::string name = fs::path(target()).filename();
    const std::string backup =
        in_temp ? tmp / temp_backup_name(target())
                : (fs::path(target()).parent_path() / ("." + name + ".0123456789abcdef.backup"))
                      .string();
    testing_support::write_file(backup, GetParam().content);
    const Tree before = files();
    const std::string shown =
        in_temp ? backup : fs::path(backup).lexically_relative(ws / GetParam().run_dir).string();
    const std::string file = fs::path(target()).lexically_relative(ws / GetParam().run_dir);
    const std::string error =
        "Error: Error { kind: AlreadyExists, message: \"an interrupted run left this backup of the "
        "file's old content: compare the two, then copy it back over the file (with cp, not mv, "
        "which would break its links and attributes) or remove it\", path: \"" +
        shown + "\" }\nTo put the old content back: cp -- '" + shown + "' '" + file + "'\n";
    for (const char* mode : {"", "--diff", "--check"}) {
      if (*mode != '\0' && !previews) continue;
      SCOPED_TRACE(mode);
      TempDir scratch;
      Launch how{.err = scratch / "err", .tmpdir = tmp.path()};
      if (*mode != '\0') how.args = {mode};
      EXPECT_EQ(wait_for(launch(GetParam().tool, ws / GetParam().run_dir, how)), 1);
      const std::string err = testing_support::read_file(scratch / "err");
      EXPECT_NE(err.find(error), std::string::npos) << err;
      EXPECT_TRUE(files() == before);
    }
    fs::remove(backup);
  }
}

// With no room for a backup anywhere, a file that must be written in place is not written
// at all: the error names it and it stays whole.

}  // namespace

namespace {

using namespace fault_testing;

// Where --output names a file on a read-only mount, new or not, the check before the scan
// reports the error a write would meet there, EROFS, not a refused permission.
TEST(OutputCheck, OnAReadOnlyMountIsTheReadOnlyFileSystemError) {
  if (!testing_support::is_root()) GTEST_SKIP() << "mounting needs root";
  TempDir ws;
  testing_support::make_dirs(ws / "tools");
  const std::string ro = ws / "ro";
  testing_support::make_dirs(ro);
  testing_support::write_file(ws / "src/lib.rs", "// TODO: one\n");
  constexpr const char* kNoMount = "this machine does not let the tests mount a tmpfs";
  SmallTmpfs mount(ro, "1m");
  if (!mount.mounted()) GTEST_SKIP() << kNoMount;
  // Made while the mount can still be written.
  testing_support::write_file(ro + "/report.md", "the previous report\n");
  if (::mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    GTEST_SKIP() << kNoMount;
  }
  for (const char* name : {"report.md", "new.md"}) {
    SCOPED_TRACE(name);
    const std::string output = std::string("../ro/") + name;
    auto result = testing_support::run_tool("notesweep", ws / "tools", {"--output", output});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "notesweep: " + output + ": Read-only file system\n");
  }
  EXPECT_EQ(testing_support::read_file(ws / "ro/report.md"), "the previous report\n");
}

}  // namespace
