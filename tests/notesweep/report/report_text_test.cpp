// A record's path from the top of its work tree, made alone or after others in one text.
#include <gtest/gtest.h>

#include <string>

#include "report/report_text.hpp"

namespace {

TEST(TreePath, AppendedAfterOtherPathsItIsThePathMadeAlone) {
  struct Case {
    const char* path;
    const char* cwd;
    const char* expected;  // "" outside the work tree /w/
  };
  const Case cases[] = {
      {"src/a.rs", "/w", "src/a.rs"},
      {"../x/./b.rs", "/w/crates/ide", "crates/x/b.rs"},
      {"..//..//c.rs", "/w/a/b", "c.rs"},
      {"../../../d.rs", "/w/a", ""},  // above the top: outside, whatever came before it
      {"../../../../../e.rs", "/w", ""},
      {"/w/f.rs", "/elsewhere", "f.rs"},
      {"/wx/g.rs", "/w", ""},
      {".", "/w", ""},
  };
  const std::string top = "/w/";
  for (const char* before : {"", "earlier/path.rs", "/w/x"}) {
    for (const Case& c : cases) {
      std::string out = before;
      const std::size_t size = notesweep::append_tree_path(out, c.path, c.cwd, top);
      EXPECT_EQ(out, std::string(before) + c.expected) << c.path << " after " << before;
      EXPECT_EQ(size, std::string(c.expected).size()) << c.path;
      EXPECT_EQ(notesweep::tree_path(c.path, c.cwd, top), c.expected) << c.path;
    }
  }
}

}  // namespace
