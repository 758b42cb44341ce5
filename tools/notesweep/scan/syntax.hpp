#pragma once

// How each language writes comments, strings and the text between: one row of data per
// syntax, read by the comment lexer. A file type names the row its files are read with.

#include <array>
#include <cstdint>
#include <string_view>

namespace notesweep {

struct BlockComment {
  std::string_view open;
  std::string_view close;
  bool nests = false;
  bool line_start = false;  // opener and closer count only at the start of a line (=begin)
};

enum class QuoteKind : std::uint8_t {
  Escaped,  // a backslash escapes the next byte
  Plain,    // no escapes: the next quote closes
  Doubled,  // the quote written twice stands for itself
  // A character literal where it holds one character or an escape ('a', '\n'); otherwise
  // the quote stands alone: a lifetime, a type variable, a prime (x').
  CharOrAlone,
};

struct Quote {
  std::string_view open;  // "\"", "'", "`", "\"\"\"", "@\"" ...
  std::string_view close;
  QuoteKind kind = QuoteKind::Escaped;
  bool multiline = false;  // else a line feed ends it
  bool docstring = false;  // first on its line, it is a comment (Python's docstrings)
  // Code inside the string up to the matching bracket: "${" in `a${f("x")}b`, "#{" in Ruby.
  std::string_view interpolation = {};
  // Opened at the end of a line, the string is code run later (a shell test's body, as in
  // test_expect_success 'title' '<code>'): its comments are read as comments.
  bool code_block = false;
};

enum class Heredoc : std::uint8_t { None, Shell, Ruby, Perl, Php };

// Forms of string that need more than a quote pair.
enum SyntaxFlag : std::uint16_t {
  kRawHashes = 1 << 0,      // r"..", r#".."#, br#".."# (Rust)
  kRawParens = 1 << 1,      // R"x(..)x" (C++)
  kHashQuotes = 1 << 2,     // #"..."# (Swift)
  kLongBrackets = 1 << 3,   // [[..]], [==[..]==] strings, and --[==[ comments (Lua)
  kWordStart = 1 << 4,      // a line leader counts only where a word may start (shell's #)
  kBackslashCode = 1 << 5,  // a backslash escapes the next byte outside strings too
  kRegexSlash = 1 << 6,     // a / where an operand starts opens a regular expression (JS)
};

struct Syntax {
  std::string_view name;
  std::array<std::string_view, 3> line{};
  std::array<BlockComment, 2> blocks{};
  std::array<Quote, 5> quotes{};
  Heredoc heredoc = Heredoc::None;
  std::uint16_t flags = 0;
};

namespace syntax {

inline constexpr Quote kDq{"\"", "\""};
inline constexpr Quote kSq{"'", "'"};
inline constexpr Quote kDqMulti{"\"", "\"", QuoteKind::Escaped, true};
inline constexpr Quote kSqMulti{"'", "'", QuoteKind::Escaped, true};
inline constexpr Quote kSqPlainMulti{"'", "'", QuoteKind::Plain, true};
inline constexpr Quote kSqShell{"'", "'", QuoteKind::Plain, true, false, {}, true};
inline constexpr Quote kSqDoubled{"'", "'", QuoteKind::Doubled, true};
inline constexpr Quote kDqDoubled{"\"", "\"", QuoteKind::Doubled};
inline constexpr Quote kChar{"'", "'", QuoteKind::CharOrAlone};
inline constexpr Quote kBacktick{"`", "`", QuoteKind::Escaped, true};
inline constexpr Quote kTemplate{"`", "`", QuoteKind::Escaped, true, false, "${"};
inline constexpr Quote kDqRuby{"\"", "\"", QuoteKind::Escaped, true, false, "#{"};
inline constexpr Quote kBacktickPlain{"`", "`", QuoteKind::Plain, true};
inline constexpr Quote kTripleDq{"\"\"\"", "\"\"\"", QuoteKind::Escaped, true};
inline constexpr Quote kTripleSq{"'''", "'''", QuoteKind::Escaped, true};
inline constexpr Quote kTripleDqPlain{"\"\"\"", "\"\"\"", QuoteKind::Plain, true};
inline constexpr Quote kDocDq{"\"\"\"", "\"\"\"", QuoteKind::Escaped, true, true};
inline constexpr Quote kDocSq{"'''", "'''", QuoteKind::Escaped, true, true};
inline constexpr Quote kVerbatim{"@\"", "\"", QuoteKind::Doubled, true};

inline constexpr BlockComment kC{"/*", "*/"};
inline constexpr BlockComment kCNested{"/*", "*/", true};
inline constexpr BlockComment kHtml{"<!--", "-->"};
inline constexpr BlockComment kPod{"=", "=cut", false, true};
inline constexpr BlockComment kDPlus{"/+", "+/", true};
inline constexpr BlockComment kHbs{"{{!--", "--}}"};
inline constexpr BlockComment kBraceHash{"{#", "#}"};
inline constexpr BlockComment kErbBlock{"<%#", "%>"};
inline constexpr BlockComment kBrace{"{", "}"};
inline constexpr BlockComment kParenStar{"(*", "*)"};
inline constexpr BlockComment kJsxBlock{"{/*", "*/}"};
inline constexpr BlockComment kRubyDoc{"=begin", "=end", false, true};
inline constexpr BlockComment kBracket{"#[[", "]]"};
inline constexpr BlockComment kJuliaBlock{"#=", "=#", true};
inline constexpr BlockComment kNimBlock{"#[", "]#", true};
inline constexpr BlockComment kPowershellBlock{"<#", "#>"};
inline constexpr BlockComment kTripleHash{"###", "###"};
inline constexpr BlockComment kHaskellBlock{"{-", "-}", true};
inline constexpr BlockComment kLeanBlock{"/-", "-/", true};
inline constexpr BlockComment kLispBlock{"#|", "|#", true};
inline constexpr BlockComment kMlBlock{"(*", "*)", true};
inline constexpr BlockComment kMatlabBlock{"%{", "%}", false, true};
inline constexpr BlockComment kQuoteBlock{"\"", "\""};

// clang-format off
inline constexpr Syntax kCLike{"c", {"//"}, {kC}, {kDq, kChar}, Heredoc::None, kRawParens};
inline constexpr Syntax kRust{"rust", {"//"}, {kCNested}, {kDqMulti, kChar}, Heredoc::None, kRawHashes};
inline constexpr Syntax kJava{"java", {"//"}, {kC}, {kTripleDq, kDq, kChar}};
inline constexpr Syntax kJs{"javascript", {"//"}, {kC}, {kDq, kSq, kTemplate}, Heredoc::None, kRegexSlash};
inline constexpr Syntax kGo{"go", {"//"}, {kC}, {kDq, kChar, kBacktickPlain}};
inline constexpr Syntax kCsharp{"csharp", {"//"}, {kC}, {kTripleDqPlain, kVerbatim, kDq, kChar}};
inline constexpr Syntax kSwift{"swift", {"//"}, {kCNested}, {kTripleDq, kDq}, Heredoc::None, kHashQuotes};
inline constexpr Syntax kKotlin{"kotlin", {"//"}, {kCNested}, {kTripleDqPlain, kDq, kChar}};
inline constexpr Syntax kScala{"scala", {"//"}, {kCNested}, {kTripleDqPlain, kDq, kChar}};
inline constexpr Syntax kDart{"dart", {"//"}, {kCNested}, {kTripleDq, kTripleSq, kDq, kSq}};
inline constexpr Syntax kGroovy{"groovy", {"//"}, {kC}, {kTripleDq, kTripleSq, kDq, kSq}};
inline constexpr Syntax kD{"d", {"//"}, {kC, kDPlus}, {kDq, kChar, kBacktickPlain}};
inline constexpr Syntax kZig{"zig", {"//"}, {}, {kDq, kChar}};
inline constexpr Syntax kSlashLine{"slash-line", {"//"}, {}, {kDq}};
inline constexpr Syntax kCss{"css", {}, {kC}, {kDq, kSq}};
inline constexpr Syntax kScss{"scss", {"//"}, {kC}, {kDq, kSq}};
inline constexpr Syntax kJsonc{"jsonc", {"//"}, {kC}, {kDq}};
inline constexpr Syntax kPhp{"php", {"//", "#"}, {kC}, {kDqMulti, kSqMulti, kBacktick}, Heredoc::Php};
inline constexpr Syntax kPython{"python", {"#"}, {}, {kDocDq, kDocSq, kDq, kSq}};
inline constexpr Syntax kShell{"shell", {"#"}, {}, {kDqMulti, kSqShell, kBacktick}, Heredoc::Shell,
                        kWordStart | kBackslashCode};
inline constexpr Syntax kRuby{"ruby", {"#"}, {kRubyDoc},
                       {kDqRuby, kSqMulti, kBacktick}, Heredoc::Ruby};
inline constexpr Syntax kPerl{"perl", {"#"}, {kPod}, {kDqMulti, kSqMulti}, Heredoc::Perl, kWordStart};
inline constexpr Syntax kHash{"hash", {"#"}, {}, {kDq, kSq}};
inline constexpr Syntax kHashPlain{"hash-plain", {"#"}, {}, {}};
inline constexpr Syntax kHashWord{"hash-word", {"#"}, {}, {kDq, kSq}, Heredoc::None, kWordStart};
inline constexpr Syntax kMake{"make", {"#"}, {}, {}, Heredoc::None, kBackslashCode};
inline constexpr Syntax kCmake{"cmake", {"#"}, {kBracket}, {kDqMulti}};
inline constexpr Syntax kJulia{"julia", {"#"}, {kJuliaBlock}, {kTripleDq, kDq, kChar}};
inline constexpr Syntax kNim{"nim", {"#"}, {kNimBlock}, {kTripleDq, kDq, kChar}};
inline constexpr Syntax kR{"r", {"#"}, {}, {kDqMulti, kSqMulti, kBacktickPlain}};
inline constexpr Syntax kElixir{"elixir", {"#"}, {}, {kTripleDq, kTripleSq, kDq, kSq}};
inline constexpr Syntax kPowershell{"powershell", {"#"}, {kPowershellBlock}, {kDqMulti, kSqDoubled}};
inline constexpr Syntax kCoffee{"coffeescript", {"#"}, {kTripleHash}, {kTripleDq, kDq, kSq, kBacktick}};
inline constexpr Syntax kNix{"nix", {"#"}, {kC}, {kDqMulti, {"''", "''", QuoteKind::Plain, true}}};
inline constexpr Syntax kHcl{"hcl", {"#", "//"}, {kC}, {kDq}, Heredoc::Shell};
inline constexpr Syntax kSql{"sql", {"--"}, {kC}, {kSqDoubled, kDqDoubled}};
inline constexpr Syntax kLua{"lua", {"--"}, {}, {kDq, kSq}, Heredoc::None, kLongBrackets};
inline constexpr Syntax kHaskell{"haskell", {"--"}, {kHaskellBlock}, {kDq, kChar}};
inline constexpr Syntax kElm{"elm", {"--"}, {kHaskellBlock}, {kTripleDq, kDq, kChar}};
inline constexpr Syntax kAda{"ada", {"--"}, {}, {kDqDoubled, kChar}};
inline constexpr Syntax kDashLine{"dash-line", {"--"}, {}, {kDq}};
inline constexpr Syntax kLean{"lean", {"--"}, {kLeanBlock}, {kDq}};
inline constexpr Syntax kMarkup{"markup", {}, {kHtml}, {}};
inline constexpr Syntax kXml{"xml", {}, {kHtml}, {}};
inline constexpr Syntax kComponent{"component", {"//"}, {kHtml, kC}, {kDq, kSq, kTemplate}};
inline constexpr Syntax kMdx{"mdx", {}, {kHtml, kJsxBlock}, {}};
inline constexpr Syntax kHandlebars{"handlebars", {}, {kHbs, kHtml}, {}};
inline constexpr Syntax kTwig{"twig", {}, {kBraceHash, kHtml}, {}};
inline constexpr Syntax kErb{"erb", {}, {kErbBlock, kHtml}, {}};
inline constexpr Syntax kPug{"pug", {"//-", "//"}, {}, {}};
inline constexpr Syntax kHaml{"haml", {"-#", "/"}, {}, {}, Heredoc::None, kWordStart};
inline constexpr Syntax kLisp{"lisp", {";"}, {kLispBlock}, {kDqMulti}, Heredoc::None, kBackslashCode};
inline constexpr Syntax kClojure{"clojure", {";"}, {}, {kDqMulti}, Heredoc::None, kBackslashCode};
inline constexpr Syntax kSemicolon{"semicolon", {";"}, {}, {kDq}};
inline constexpr Syntax kIni{"ini", {";", "#"}, {}, {}, Heredoc::None, kWordStart};
inline constexpr Syntax kAsm{"assembly", {";", "#", "//"}, {kC}, {kDq}};
inline constexpr Syntax kOcaml{"ocaml", {}, {kMlBlock}, {kDqMulti, kChar}};
inline constexpr Syntax kFsharp{"fsharp", {"//"}, {kMlBlock}, {kTripleDqPlain, kDq, kChar}};
inline constexpr Syntax kPascal{"pascal", {"//"}, {kBrace, kParenStar}, {kSqDoubled}};
inline constexpr Syntax kPercent{"percent", {"%"}, {}, {kDq}};
inline constexpr Syntax kTex{"tex", {"%"}, {}, {}, Heredoc::None, kBackslashCode};
inline constexpr Syntax kMatlab{"matlab", {"%"}, {kMatlabBlock}, {kDq}};
inline constexpr Syntax kErlang{"erlang", {"%"}, {}, {kDq}};
inline constexpr Syntax kProlog{"prolog", {"%"}, {kC}, {kDq, kSqDoubled}};
inline constexpr Syntax kVim{"vim", {"\""}, {}, {kSqDoubled}};
inline constexpr Syntax kBasic{"basic", {"'", "REM ", "rem "}, {}, {kDqDoubled}, Heredoc::None, kWordStart};
inline constexpr Syntax kBatch{"batch", {"REM ", "rem ", "::"}, {}, {}, Heredoc::None, kWordStart};
inline constexpr Syntax kFortran{"fortran", {"!"}, {}, {kDqDoubled, kSqDoubled}};
inline constexpr Syntax kM4{"m4", {"#", "dnl "}, {}, {}, Heredoc::None, kWordStart};
inline constexpr Syntax kApl{"exclaim", {"!"}, {}, {kDq}};
inline constexpr Syntax kVhdl{"vhdl", {"--"}, {kC}, {kDq}};
inline constexpr Syntax kSmalltalk{"smalltalk", {}, {kQuoteBlock}, {kSqDoubled}};
inline constexpr Syntax kGettext{"gettext", {"#"}, {}, {kDq}, Heredoc::None, kWordStart};
// clang-format on

}  // namespace syntax

}  // namespace notesweep
