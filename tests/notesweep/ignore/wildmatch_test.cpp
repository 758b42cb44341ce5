// The glob matcher against git's own table of wildmatch cases (t3070, taken as facts, with
// its two rows for a "**" within a name as git 2.20 changed them) and against the reference
// of git's rules, under each of git's four ways of calling it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "ignore/ignore_rules.hpp"
#include "ignore/wildmatch.hpp"
#include "wildmatch_reference.hpp"

namespace {

using notesweep::glob_matches;
using notesweep::kMatchFoldCase;
using notesweep::kMatchPathname;

// The text stands before the pattern here, while glob_matches and reference::wildmatch take the
// pattern first, so a row cannot be read off as an argument list.
struct GitCase {
  const char* text;
  const char* pattern;
  // wildmatch, iwildmatch, pathmatch, ipathmatch: with pathname rules or not, each with
  // and without folding.
  bool expected[4];
};

// The index into this array is also the index into GitCase::expected, so the two orders must
// change together. The row for "a" against "[A-Z]" reads 0, 1, 0, 1: the odd ways fold case and
// match, the even ones do not. The first two ways set kMatchPathname, the last two leave it out.
constexpr unsigned kWays[4] = {kMatchPathname, kMatchPathname | kMatchFoldCase, 0, kMatchFoldCase};

const GitCase kGitCases[] = {
    {"foo", "foo", 1, 1, 1, 1},
    {"foo", "bar", 0, 0, 0, 0},
    {"", "", 1, 1, 1, 1},
    {"foo", "???", 1, 1, 1, 1},
    {"foo", "??", 0, 0, 0, 0},
    {"foo", "*", 1, 1, 1, 1},
    {"foo", "f*", 1, 1, 1, 1},
    {"foo", "*f", 0, 0, 0, 0},
    {"foo", "*foo*", 1, 1, 1, 1},
    {"foobar", "*ob*a*r*", 1, 1, 1, 1},
    {"aaaaaaabababab", "*ab", 1, 1, 1, 1},
    {"foo*", "foo\\*", 1, 1, 1, 1},
    {"foobar", "foo\\*bar", 0, 0, 0, 0},
    {"f\\oo", "f\\\\oo", 1, 1, 1, 1},
    {"ball", "*[al]?", 1, 1, 1, 1},
    {"ten", "[ten]", 0, 0, 0, 0},
    {"ten", "**[!te]", 1, 1, 1, 1},
    {"ten", "**[!ten]", 0, 0, 0, 0},
    {"ten", "t[a-g]n", 1, 1, 1, 1},
    {"ten", "t[!a-g]n", 0, 0, 0, 0},
    {"ton", "t[!a-g]n", 1, 1, 1, 1},
    {"ton", "t[^a-g]n", 1, 1, 1, 1},
    {"a]b", "a[]]b", 1, 1, 1, 1},
    {"a-b", "a[]-]b", 1, 1, 1, 1},
    {"a]b", "a[]-]b", 1, 1, 1, 1},
    {"aab", "a[]-]b", 0, 0, 0, 0},
    {"aab", "a[]a-]b", 1, 1, 1, 1},
    {"]", "]", 1, 1, 1, 1},
    {"foo/baz/bar", "foo*bar", 0, 0, 1, 1},
    {"foo/baz/bar", "foo**bar", 0, 0, 1, 1},
    {"foobazbar", "foo**bar", 1, 1, 1, 1},
    {"foo/baz/bar", "foo/**/bar", 1, 1, 1, 1},
    {"foo/baz/bar", "foo/**/**/bar", 1, 1, 0, 0},
    {"foo/b/a/z/bar", "foo/**/bar", 1, 1, 1, 1},
    {"foo/b/a/z/bar", "foo/**/**/bar", 1, 1, 1, 1},
    {"foo/bar", "foo/**/bar", 1, 1, 0, 0},
    {"foo/bar", "foo/**/**/bar", 1, 1, 0, 0},
    {"foo/bar", "foo?bar", 0, 0, 1, 1},
    {"foo/bar", "foo[/]bar", 0, 0, 1, 1},
    {"foo/bar", "foo[^a-z]bar", 0, 0, 1, 1},
    {"foo/bar", "f[^eiu][^eiu][^eiu][^eiu][^eiu]r", 0, 0, 1, 1},
    {"foo-bar", "f[^eiu][^eiu][^eiu][^eiu][^eiu]r", 1, 1, 1, 1},
    {"foo", "**/foo", 1, 1, 0, 0},
    {"XXX/foo", "**/foo", 1, 1, 1, 1},
    {"bar/baz/foo", "**/foo", 1, 1, 1, 1},
    {"bar/baz/foo", "*/foo", 0, 0, 1, 1},
    {"foo/bar/baz", "**/bar*", 0, 0, 1, 1},
    {"deep/foo/bar/baz", "**/bar/*", 1, 1, 1, 1},
    {"deep/foo/bar/baz/", "**/bar/*", 0, 0, 1, 1},
    {"deep/foo/bar/baz/", "**/bar/**", 1, 1, 1, 1},
    {"deep/foo/bar", "**/bar/*", 0, 0, 0, 0},
    {"deep/foo/bar/", "**/bar/**", 1, 1, 1, 1},
    {"foo/bar/baz", "**/bar**", 0, 0, 1, 1},
    {"foo/bar/baz/x", "*/bar/**", 1, 1, 1, 1},
    {"deep/foo/bar/baz/x", "*/bar/**", 0, 0, 1, 1},
    {"deep/foo/bar/baz/x", "**/bar/*/*", 1, 1, 1, 1},
    {"acrt", "a[c-c]st", 0, 0, 0, 0},
    {"acrt", "a[c-c]rt", 1, 1, 1, 1},
    {"]", "[!]-]", 0, 0, 0, 0},
    {"a", "[!]-]", 1, 1, 1, 1},
    {"", "\\", 0, 0, 0, 0},
    {"\\", "\\", 0, 0, 0, 0},
    {"XXX/\\", "*/\\", 0, 0, 0, 0},
    {"XXX/\\", "*/\\\\", 1, 1, 1, 1},
    {"foo", "foo", 1, 1, 1, 1},
    {"@foo", "@foo", 1, 1, 1, 1},
    {"foo", "@foo", 0, 0, 0, 0},
    {"[ab]", "\\[ab]", 1, 1, 1, 1},
    {"[ab]", "[[]ab]", 1, 1, 1, 1},
    {"[ab]", "[[:]ab]", 1, 1, 1, 1},
    {"[ab]", "[[::]ab]", 0, 0, 0, 0},
    {"[ab]", "[[:digit]ab]", 1, 1, 1, 1},
    {"[ab]", "[\\[:]ab]", 1, 1, 1, 1},
    {"?a?b", "\\??\\?b", 1, 1, 1, 1},
    {"abc", "\\a\\b\\c", 1, 1, 1, 1},
    {"foo", "", 0, 0, 0, 0},
    {"foo/bar/baz/to", "**/t[o]", 1, 1, 1, 1},
    {"a1B", "[[:alpha:]][[:digit:]][[:upper:]]", 1, 1, 1, 1},
    {"a", "[[:digit:][:upper:][:space:]]", 0, 1, 0, 1},
    {"A", "[[:digit:][:upper:][:space:]]", 1, 1, 1, 1},
    {"1", "[[:digit:][:upper:][:space:]]", 1, 1, 1, 1},
    {"1", "[[:digit:][:upper:][:spaci:]]", 0, 0, 0, 0},
    {" ", "[[:digit:][:upper:][:space:]]", 1, 1, 1, 1},
    {".", "[[:digit:][:upper:][:space:]]", 0, 0, 0, 0},
    {".", "[[:digit:][:punct:][:space:]]", 1, 1, 1, 1},
    {"5", "[[:xdigit:]]", 1, 1, 1, 1},
    {"f", "[[:xdigit:]]", 1, 1, 1, 1},
    {"D", "[[:xdigit:]]", 1, 1, 1, 1},
    {"_",
     "[[:alnum:][:alpha:][:blank:][:cntrl:][:digit:][:graph:][:lower:][:print:][:punct:][:space:][:"
     "upper:][:xdigit:]]",
     1, 1, 1, 1},
    {".", "[^[:alnum:][:alpha:][:blank:][:cntrl:][:digit:][:lower:][:space:][:upper:][:xdigit:]]",
     1, 1, 1, 1},
    {"5", "[a-c[:digit:]x-z]", 1, 1, 1, 1},
    {"b", "[a-c[:digit:]x-z]", 1, 1, 1, 1},
    {"y", "[a-c[:digit:]x-z]", 1, 1, 1, 1},
    {"q", "[a-c[:digit:]x-z]", 0, 0, 0, 0},
    {"]", "[\\\\-^]", 1, 1, 1, 1},
    {"[", "[\\\\-^]", 0, 0, 0, 0},
    {"-", "[\\-_]", 1, 1, 1, 1},
    {"]", "[\\]]", 1, 1, 1, 1},
    {"\\]", "[\\]]", 0, 0, 0, 0},
    {"\\", "[\\]]", 0, 0, 0, 0},
    {"ab", "a[]b", 0, 0, 0, 0},
    {"a[]b", "a[]b", 0, 0, 0, 0},
    {"ab[", "ab[", 0, 0, 0, 0},
    {"ab", "[!", 0, 0, 0, 0},
    {"ab", "[-", 0, 0, 0, 0},
    {"-", "[-]", 1, 1, 1, 1},
    {"-", "[a-", 0, 0, 0, 0},
    {"-", "[!a-", 0, 0, 0, 0},
    {"-", "[--A]", 1, 1, 1, 1},
    {"5", "[--A]", 1, 1, 1, 1},
    {" ", "[ --]", 1, 1, 1, 1},
    {"$", "[ --]", 1, 1, 1, 1},
    {"-", "[ --]", 1, 1, 1, 1},
    {"0", "[ --]", 0, 0, 0, 0},
    {"-", "[---]", 1, 1, 1, 1},
    {"-", "[------]", 1, 1, 1, 1},
    {"j", "[a-e-n]", 0, 0, 0, 0},
    {"-", "[a-e-n]", 1, 1, 1, 1},
    {"a", "[!------]", 1, 1, 1, 1},
    {"[", "[]-a]", 0, 0, 0, 0},
    {"^", "[]-a]", 1, 1, 1, 1},
    {"^", "[!]-a]", 0, 0, 0, 0},
    {"[", "[!]-a]", 1, 1, 1, 1},
    {"^", "[a^bc]", 1, 1, 1, 1},
    {"-b]", "[a-]b]", 1, 1, 1, 1},
    {"\\", "[\\]", 0, 0, 0, 0},
    {"\\", "[\\\\]", 1, 1, 1, 1},
    {"\\", "[!\\\\]", 0, 0, 0, 0},
    {"G", "[A-\\\\]", 1, 1, 1, 1},
    {"aaabbb", "b*a", 0, 0, 0, 0},
    {"aabcaa", "*ba*", 0, 0, 0, 0},
    {",", "[,]", 1, 1, 1, 1},
    {",", "[\\\\,]", 1, 1, 1, 1},
    {"\\", "[\\\\,]", 1, 1, 1, 1},
    {"-", "[,-.]", 1, 1, 1, 1},
    {"+", "[,-.]", 0, 0, 0, 0},
    {"-.]", "[,-.]", 0, 0, 0, 0},
    {"2", "[\\1-\\3]", 1, 1, 1, 1},
    {"3", "[\\1-\\3]", 1, 1, 1, 1},
    {"4", "[\\1-\\3]", 0, 0, 0, 0},
    {"\\", "[[-\\]]", 1, 1, 1, 1},
    {"[", "[[-\\]]", 1, 1, 1, 1},
    {"]", "[[-\\]]", 1, 1, 1, 1},
    {"-", "[[-\\]]", 0, 0, 0, 0},
    {"-adobe-courier-bold-o-normal--12-120-75-75-m-70-iso8859-1", "-*-*-*-*-*-*-12-*-*-*-m-*-*-*",
     1, 1, 1, 1},
    {"-adobe-courier-bold-o-normal--12-120-75-75-X-70-iso8859-1", "-*-*-*-*-*-*-12-*-*-*-m-*-*-*",
     0, 0, 0, 0},
    {"-adobe-courier-bold-o-normal--12-120-75-75-/-70-iso8859-1", "-*-*-*-*-*-*-12-*-*-*-m-*-*-*",
     0, 0, 0, 0},
    {"XXX/adobe/courier/bold/o/normal//12/120/75/75/m/70/iso8859/1",
     "XXX/*/*/*/*/*/*/12/*/*/*/m/*/*/*", 1, 1, 1, 1},
    {"XXX/adobe/courier/bold/o/normal//12/120/75/75/X/70/iso8859/1",
     "XXX/*/*/*/*/*/*/12/*/*/*/m/*/*/*", 0, 0, 0, 0},
    {"abcd/abcdefg/abcdefghijk/abcdefghijklmnop.txt", "**/*a*b*g*n*t", 1, 1, 1, 1},
    {"abcd/abcdefg/abcdefghijk/abcdefghijklmnop.txtz", "**/*a*b*g*n*t", 0, 0, 0, 0},
    {"foo", "*/*/*", 0, 0, 0, 0},
    {"foo/bar", "*/*/*", 0, 0, 0, 0},
    {"foo/bba/arr", "*/*/*", 1, 1, 1, 1},
    {"foo/bb/aa/rr", "*/*/*", 0, 0, 1, 1},
    {"foo/bb/aa/rr", "**/**/**", 1, 1, 1, 1},
    {"abcXdefXghi", "*X*i", 1, 1, 1, 1},
    {"ab/cXd/efXg/hi", "*X*i", 0, 0, 1, 1},
    {"ab/cXd/efXg/hi", "*/*X*/*/*i", 1, 1, 1, 1},
    {"ab/cXd/efXg/hi", "**/*X*/**/*i", 1, 1, 1, 1},
    {"foo", "fo", 0, 0, 0, 0},
    {"foo/bar", "foo/bar", 1, 1, 1, 1},
    {"foo/bar", "foo/*", 1, 1, 1, 1},
    {"foo/bba/arr", "foo/*", 0, 0, 1, 1},
    {"foo/bba/arr", "foo/**", 1, 1, 1, 1},
    {"foo/bba/arr", "foo*", 0, 0, 1, 1},
    {"foo/bba/arr", "foo**", 0, 0, 1, 1},
    {"foo/bba/arr", "foo/*arr", 0, 0, 1, 1},
    {"foo/bba/arr", "foo/**arr", 0, 0, 1, 1},
    {"foo/bba/arr", "foo/*z", 0, 0, 0, 0},
    {"foo/bba/arr", "foo/**z", 0, 0, 0, 0},
    {"foo/bar", "foo?bar", 0, 0, 1, 1},
    {"foo/bar", "foo[/]bar", 0, 0, 1, 1},
    {"foo/bar", "foo[^a-z]bar", 0, 0, 1, 1},
    {"ab/cXd/efXg/hi", "*Xg*i", 0, 0, 1, 1},
    {"a", "[A-Z]", 0, 1, 0, 1},
    {"A", "[A-Z]", 1, 1, 1, 1},
    {"A", "[a-z]", 0, 1, 0, 1},
    {"a", "[a-z]", 1, 1, 1, 1},
    {"a", "[[:upper:]]", 0, 1, 0, 1},
    {"A", "[[:upper:]]", 1, 1, 1, 1},
    {"A", "[[:lower:]]", 0, 1, 0, 1},
    {"a", "[[:lower:]]", 1, 1, 1, 1},
    {"A", "[B-Za]", 0, 1, 0, 1},
    {"a", "[B-Za]", 1, 1, 1, 1},
    {"A", "[B-a]", 0, 1, 0, 1},
    {"a", "[B-a]", 1, 1, 1, 1},
    {"z", "[Z-y]", 0, 1, 0, 1},
    {"Z", "[Z-y]", 1, 1, 1, 1},
};

// The table judges the matcher and the reference separately. That matters for the random test
// below, which has no expected values and takes the reference's word: a rule wrong in both in the
// same way could show only here. EXPECT rather than ASSERT lets one run list each row that
// disagrees, and the way printed is the column to look at.
TEST(Wildmatch, DecidesGitsOwnCasesInEachWay) {
  for (const GitCase& c : kGitCases) {
    for (int way = 0; way < 4; ++way) {
      EXPECT_EQ(glob_matches(c.pattern, c.text, kWays[way]), c.expected[way])
          << "pattern '" << c.pattern << "' text '" << c.text << "' way " << way;
      // The reference takes two booleans instead of a bit mask. They are derived from the same
      // kWays entry, so both matchers are asked the same question.
      const reference::WildFlags flags{(kWays[way] & kMatchPathname) != 0,
                                       (kWays[way] & kMatchFoldCase) != 0};
      // A failure here but not above means the reference departs from the table while the matcher
      // agrees with it; the word "reference" in the message tells the two apart.
      EXPECT_EQ(reference::wildmatch(c.pattern, c.text, flags), c.expected[way])
          << "reference: pattern '" << c.pattern << "' text '" << c.text << "' way " << way;
    }
  }
}

// What git check-ignore answers for these, each once with core.ignoreCase and once without:
// the literal start of a pattern is compared before the rest is matched, so a "**" after it
// stands at the start.
TEST(Wildmatch, IgnoreListsDecideAsGitCheckIgnore) {
  // Unlike GitCase, the pattern comes first. The two answers are for a list built without folding
  // and one built with it, and directory says what kind of entry the path names.
  struct Row {
    const char* pattern;
    const char* path;
    bool directory;
    bool ignored;
    bool ignored_folding;
  };
  const Row rows[] = {
      {"a**/*.rs", "a/b/c.rs", false, true, true},
      {"a**/b", "ab", false, true, true},
      {"a**/b", "a/b", true, true, true},
      {"A**/b", "a/x/b", false, false, true},
      {"**\\/b", "b", false, false, false},
      {"**\\/b", "x/b", false, true, true},
      {"[[:a]b:]]", ":b:]]", false, true, true},
      {"[[:space:]]x", "\vx", false, false, false},
      {"[[:space:]]x", "\fx", false, false, false},
      {"[[:space:]]x", " x", false, true, true},
      {"[[:upper:]]", "q", false, false, true},
      {"[B-a]", "z", false, false, true},
      {"[A]", "a", false, false, false},
      {"[A]", "A", false, true, false},
      {"\\C", "C", false, true, false},
      {"\\C", "c", false, false, false},
      {"\\c", "C", false, false, true},
      {"Foo/*.TXT", "foo/a.txt", false, false, true},
  };
  // Folding is not symmetric in these rows. "[A]" takes "A" without folding and neither case with
  // it, and the escaped "\C" behaves alike, while "\c" takes "C" when folding. A range is wider:
  // "[B-a]" takes "z" when folding, because "Z" lies between "B" and "a". Making such rows look
  // more regular would part them from git. The whitespace class likewise takes a blank but neither
  // "\v" nor "\f".
  for (const Row& row : rows) {
    for (const bool fold : {false, true}) {
      // Folding is given when the list is made, so each setting needs a list of its own. A new
      // list for each row also keeps the pattern of an earlier row from deciding a later path.
      notesweep::IgnoreList list(fold);
      list.add_line(row.pattern);
      // decide may come back without an answer, when no pattern settles the path; value_or(false)
      // counts that as not ignored, which is what the rows record.
      EXPECT_EQ(list.decide(row.path, row.directory).value_or(false),
                fold ? row.ignored_folding : row.ignored)
          << "pattern '" << row.pattern << "' path '" << row.path << "' folding " << fold;
    }
  }
}

// Patterns and texts are put together at random and both matchers must agree on each pair. What
// the right answer is never gets stated, so this test is only as good as the reference, which the
// table above holds to git's cases.
TEST(Wildmatch, DecidesAsTheReferenceOnRandomPatternsAndTexts) {
  const char* pieces[] = {"a",           "B",
                          "ab",          "*",
                          "?",           "**",
                          "[ab]",        "[!a]",
                          "[^b-A]",      "[a-B]",
                          "\\*",         "\\B",
                          "/",           ".",
                          "x",           "[[:alpha:]]",
                          "[[:upper:]]", "[]a]",
                          "[[:x]a:]]",   "[",
                          "\\",          "**/",
                          "/**",         "\\/",
                          "[Z-a]",       "[[:space:][:lower:]]"};
  // Characters special in patterns are here as text too, so that pieces such as "\*" and unclosed
  // brackets have something to match. The "\v" and the blank set the whitespace class to work,
  // where "\v" is the character a C library's isspace would accept and git does not.
  const std::string_view letters = "aAbB/.x*[:]\v ";
  // The seed is fixed and the standard defines what mt19937 yields, so a failing round comes back
  // on each run. The remainder is used instead of a standard distribution, whose results may
  // differ between libraries. Adding a piece or a letter changes the rounds that follow.
  std::mt19937 random(33);
  for (int round = 0; round < 40000; ++round) {
    std::string pattern;
    // One to six pieces, so the pattern is never empty; the empty pattern is covered by the table.
    for (int n = 1 + static_cast<int>(random() % 6); n > 0; --n) {
      pattern += pieces[random() % std::size(pieces)];
    }
    std::string text;
    // Zero to eight characters: the empty text takes part, and short texts keep matches frequent
    // enough to be worth comparing.
    for (int n = static_cast<int>(random() % 9); n > 0; --n) {
      text += letters[random() % letters.size()];
    }
    // One way is drawn for each round instead of trying all four, which spreads the rounds over
    // more patterns.
    const unsigned way = kWays[random() % 4];
    const reference::WildFlags flags{(way & kMatchPathname) != 0, (way & kMatchFoldCase) != 0};
    // ASSERT ends the test at the first disagreement, since one broken rule would otherwise print
    // a great many. The message holds the pattern, the text and the flags, enough to copy the case
    // into a table row.
    ASSERT_EQ(glob_matches(pattern, text, way), reference::wildmatch(pattern, text, flags))
        << "pattern '" << pattern << "' text '" << text << "' flags " << way;
  }
}

}  // namespace
