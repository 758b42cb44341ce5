// A candidate file longer than the scan's window: scanned a window at a time, with the
// records a whole read gives.
#include "scan/file_markers.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/fd.hpp"
#include "common/system_calls.hpp"
#include "fake_system_calls.hpp"
#include "scan/file_types.hpp"
#include "scan/marker_sieve.hpp"
#include "workspace.hpp"

namespace {

using notesweep::TodoInfo;
using testing_support::TempDir;

// The records of scan_candidate on a file holding `content`, with a window of `window` bytes;
// `capacity` is what the buffer held at most.
notesweep::Records scanned(const std::string& content, std::size_t window,
                           const notesweep::FileMarkers* markers = nullptr,
                           std::size_t* capacity = nullptr) {
  TempDir dir;
  testing_support::write_file(dir / "f.rs", content);
  common::Fd fd(::open((dir / "f.rs").c_str(), O_RDONLY | O_CLOEXEC));
  std::string buffer;
  notesweep::Records out;
  EXPECT_TRUE(notesweep::scan_candidate(fd.get(), buffer, "f.rs", {}, {markers}, out, nullptr,
                                        window, window));
  if (capacity != nullptr) *capacity = buffer.capacity();
  return out;
}

notesweep::Records whole(const std::string& content,
                         const notesweep::FileMarkers* markers = nullptr) {
  notesweep::Records out;
  if (markers != nullptr) {
    notesweep::scan_text(content, "f.rs", markers->sieve_for(notesweep::kNoFileType), out);
  } else {
    notesweep::scan_text(content, "f.rs", out);
  }
  return out;
}

// Random lines of markers, other text, CRLF and characters of several bytes, none longer
// than `longest` bytes with its line feed.
std::string random_lines(std::mt19937& random, std::size_t lines, std::size_t longest) {
  const char* pieces[] = {"// TODO: a", "/* FIXME b", "// XXX", "x",  " ",         "//",       "/",
                          "é",          "漢",         "🦀",   "\r", "// HACK c", "// NOTE d"};
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    std::string line;
    for (int n = static_cast<int>(random() % 6); n > 0; --n) {
      const std::string piece = pieces[random() % std::size(pieces)];
      if (line.size() + piece.size() + 1 > longest) break;
      line += piece;
    }
    text += line + "\n";
  }
  return text;
}

TEST(ScanCandidate, AFileLongerThanTheWindowGivesTheRecordsOfAWholeRead) {
  std::mt19937 random(24);
  const notesweep::FileMarkers words({}, std::vector<std::string>{"NOTE"});
  for (std::size_t window : {16u, 17u, 40u, 100u, 4096u}) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE("window " + std::to_string(window) + ", round " + std::to_string(round));
      std::string text = random_lines(random, 300, window);
      // Without a last line feed too.
      if (round % 2 == 1 && !text.empty()) text.pop_back();
      EXPECT_EQ(scanned(text, window).list(), whole(text).list());
      EXPECT_EQ(scanned(text, window, &words).list(), whole(text, &words).list());
    }
  }
}

// What a window of `window` bytes makes of `content`: each line that fills the window without
// its line feed scanned as far as its first window goes, cut before a character it splits.
std::string as_windows_see_it(const std::string& content, std::size_t window) {
  std::string out;
  for (std::size_t at = 0; at < content.size();) {
    std::size_t lf = content.find('\n', at);
    const bool ended = lf != std::string::npos;
    if (!ended) lf = content.size();
    std::string line = content.substr(at, lf - at);
    if (line.size() >= window && (ended || line.size() > window)) {
      std::size_t cut = window;
      while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
      line.resize(cut);
    }
    out += line;
    if (ended) out += '\n';
    at = lf + 1;
  }
  return out;
}

TEST(ScanCandidate, LinesLongerThanTheWindowAreScannedAsFarAsItGoes) {
  std::mt19937 random(30);
  for (std::size_t window : {16u, 17u, 40u, 100u}) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE("window " + std::to_string(window) + ", round " + std::to_string(round));
      std::string text = random_lines(random, 200, 3 * window);
      if (round % 2 == 1 && !text.empty()) text.pop_back();
      EXPECT_EQ(scanned(text, window).list(), whole(as_windows_see_it(text, window)).list());
    }
  }
}

// A file that grows while it is read: only the size it had is read, so that a writer that
// never stops cannot keep the scan going.
TEST(ScanCandidate, AFileThatGrowsWhileItIsReadIsReadToTheSizeItHad) {
  TempDir dir;
  std::string content;
  for (int i = 0; i < 20; ++i) content += "// TODO: line\n";
  testing_support::write_file(dir / "f.rs", content);
  common::Fd fd(::open((dir / "f.rs").c_str(), O_RDONLY | O_CLOEXEC));
  common::Fd writer(::open((dir / "f.rs").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  int grown = 0;
  testing_support::FaultySystemCalls calls;
  calls.before({testing_support::Call::Pread, "", 0, 0, 1, true}, [&] {
    // Bounded here too, so that a scan that reads on ends the test all the same.
    if (++grown > 1000) return;
    const std::string more = "// TODO: grown\n";
    ASSERT_EQ(::write(writer.get(), more.data(), more.size()), static_cast<ssize_t>(more.size()));
  });
  common::ScopedSystemCalls scoped(calls);
  std::string buffer;
  notesweep::Records out;
  ASSERT_TRUE(notesweep::scan_candidate(fd.get(), buffer, "f.rs", {}, {}, out, nullptr, 32, 32));
  EXPECT_EQ(out.size(), 20u);
  EXPECT_LT(grown, 1000);
}

TEST(ScanCandidate, AMarkerAcrossAWindowsEndIsFoundOnceOnItsLine) {
  // The window ends inside the marker of the third line.
  const std::string text = "// TODO: one\n" + std::string(30, 'x') + "\n// TODO: across\nx\n";
  std::size_t capacity = 0;
  const auto records = scanned(text, 48, nullptr, &capacity);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].line_number, 3u);
  EXPECT_EQ(records[1].content, ": across");
  EXPECT_LE(capacity, 2 * 48u);
}

TEST(ScanCandidate, ABufferThatALargeFileGrewIsGivenBack) {
  // Read whole; a thread's buffer would otherwise stay this large to the end of the run.
  const std::string text = std::string(2 << 20, 'x') + "\n// TODO: at the end\n";
  std::size_t capacity = 0;
  const auto records = scanned(text, notesweep::kScanWindow, nullptr, &capacity);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].line_number, 2u);
  EXPECT_LT(capacity, std::size_t{1} << 20);
}

// A typed file's type comes from its first bytes: every window is read as that type, the
// first window's, where a later one would find no #! line (and read as Rust) or none of the
// first lines' hints.
TEST(ScanCandidate, EveryWindowOfATypedFileIsReadAsItsFirstWindowSays) {
  const std::uint8_t python = *notesweep::file_type_named("python");
  const std::vector<std::uint8_t> types = {python};
  const notesweep::FileMarkers markers(types, {});
  std::string text = "#!/usr/bin/env python3\n# TODO: first\n";
  for (int i = 0; i < 40; ++i) text += "x = " + std::to_string(i) + "\n";
  text += "# FIXME: far\ns = '# TODO: in a string'\n";
  TempDir dir;
  testing_support::write_file(dir / "tool", text);
  for (std::size_t window : {std::size_t{48}, std::size_t{64}, text.size() + 1}) {
    common::Fd fd(::open((dir / "tool").c_str(), O_RDONLY | O_CLOEXEC));
    std::string buffer;
    notesweep::Records out;
    ASSERT_TRUE(notesweep::scan_candidate(fd.get(), buffer, "tool", {},
                                          {&markers, markers.type_of_named("tool")}, out, nullptr,
                                          window, window));
    ASSERT_EQ(out.size(), 2u) << window;
    EXPECT_EQ(out[0].content, ": first");
    EXPECT_EQ(out[1].content, ": far");
    EXPECT_EQ(out[1].line_number, 43u);
    EXPECT_EQ(out[1].file_type, python);
  }
}

// A line longer than the window is scanned as far as the window goes: markers there are
// found with the text the window holds, those beyond are passed over, and the lines after
// it keep their numbers.
TEST(ScanCandidate, OfALineLongerThanTheWindowOnlyItsFirstWindowIsScanned) {
  const std::string text = "// TODO: first\n// FIXME: " + std::string(100, 'y') +
                           " // TODO: far\n" + "漢" + std::string(200, 'z') + "\n// BUG: last\n";
  const auto records = scanned(text, 32);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].line_number, 1u);
  EXPECT_EQ(records[1].line_number, 2u);
  EXPECT_EQ(records[1].todo_type, "FIXME");
  EXPECT_EQ(records[1].content, ": " + std::string(22, 'y'));
  EXPECT_EQ(records[2].line_number, 4u);
  EXPECT_EQ(records[2].content, ": last");
}

// The whole file must be UTF-8, wherever the invalid byte is; a character cut by a window's
// end is no invalid one.
TEST(ScanCandidate, InvalidBytesAnywhereInAFileScannedByWindowsGiveNoRecords) {
  const std::string line(20, 'a');
  const std::string valid = "// TODO: x\n" + line + "\n" + std::string(50, 'b') + "漢字🦀" +
                            std::string(50, 'c') + "\n";
  for (std::size_t window : {16u, 17u, 18u, 19u}) {
    EXPECT_EQ(scanned(valid, window).size(), 1u) << window;
  }
  for (const std::string& bad : {valid + line + "\xff\n", valid + std::string(40, 'd') + "\xc3",
                                 "// TODO: x\n" + std::string(40, 'e') + "\xed\xa0\x80\n"}) {
    EXPECT_TRUE(scanned(bad, 16).empty());
  }
}

}  // namespace
