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

constexpr Quote kDq{"\"", "\""};
constexpr Quote kSq{"'", "'"};
constexpr Quote kDqMulti{"\"", "\"", QuoteKind::Escaped, true};
constexpr Quote kSqMulti{"'", "'", QuoteKind::Escaped, true};
constexpr Quote kSqPlainMulti{"'", "'", QuoteKind::Plain, true};
constexpr Quote kSqDoubled{"'", "'", QuoteKind::Doubled, true};
constexpr Quote kDqDoubled{"\"", "\"", QuoteKind::Doubled};
constexpr Quote kChar{"'", "'", QuoteKind::CharOrAlone};
constexpr Quote kBacktick{"`", "`", QuoteKind::Escaped, true};
constexpr Quote kTemplate{"`", "`", QuoteKind::Escaped, true, false, "${"};
constexpr Quote kDqRuby{"\"", "\"", QuoteKind::Escaped, true, false, "#{"};
constexpr Quote kBacktickPlain{"`", "`", QuoteKind::Plain, true};
constexpr Quote kTripleDq{"\"\"\"", "\"\"\"", QuoteKind::Escaped, true};
constexpr Quote kTripleSq{"'''", "'''", QuoteKind::Escaped, true};
constexpr Quote kTripleDqPlain{"\"\"\"", "\"\"\"", QuoteKind::Plain, true};
constexpr Quote kDocDq{"\"\"\"", "\"\"\"", QuoteKind::Escaped, true, true};
constexpr Quote kDocSq{"'''", "'''", QuoteKind::Escaped, true, true};
constexpr Quote kVerbatim{"@\"", "\"", QuoteKind::Doubled, true};

constexpr BlockComment kC{"/*", "*/"};
constexpr BlockComment kCNested{"/*", "*/", true};
constexpr BlockComment kHtml{"<!--", "-->"};
constexpr BlockComment kPod{"=", "=cut", false, true};
constexpr BlockComment kDPlus{"/+", "+/", true};
constexpr BlockComment kHbs{"{{!--", "--}}"};
constexpr BlockComment kBraceHash{"{#", "#}"};
constexpr BlockComment kErbBlock{"<%#", "%>"};
constexpr BlockComment kBrace{"{", "}"};
constexpr BlockComment kParenStar{"(*", "*)"};
constexpr BlockComment kJsxBlock{"{/*", "*/}"};

// clang-format off
constexpr Syntax kCLike{"c", {"//"}, {kC}, {kDq, kChar}, Heredoc::None, kRawParens};
constexpr Syntax kRust{"rust", {"//"}, {kCNested}, {kDqMulti, kChar}, Heredoc::None, kRawHashes};
constexpr Syntax kJava{"java", {"//"}, {kC}, {kTripleDq, kDq, kChar}};
constexpr Syntax kJs{"javascript", {"//"}, {kC}, {kDq, kSq, kTemplate}, Heredoc::None, kRegexSlash};
constexpr Syntax kGo{"go", {"//"}, {kC}, {kDq, kChar, kBacktickPlain}};
constexpr Syntax kCsharp{"csharp", {"//"}, {kC}, {kTripleDqPlain, kVerbatim, kDq, kChar}};
constexpr Syntax kSwift{"swift", {"//"}, {kCNested}, {kTripleDq, kDq}, Heredoc::None, kHashQuotes};
constexpr Syntax kKotlin{"kotlin", {"//"}, {kCNested}, {kTripleDqPlain, kDq, kChar}};
constexpr Syntax kScala{"scala", {"//"}, {kCNested}, {kTripleDqPlain, kDq, kChar}};
constexpr Syntax kDart{"dart", {"//"}, {kCNested}, {kTripleDq, kTripleSq, kDq, kSq}};
constexpr Syntax kGroovy{"groovy", {"//"}, {kC}, {kTripleDq, kTripleSq, kDq, kSq}};
constexpr Syntax kD{"d", {"//"}, {kC, kDPlus}, {kDq, kChar, kBacktickPlain}};
constexpr Syntax kZig{"zig", {"//"}, {}, {kDq, kChar}};
constexpr Syntax kSlashLine{"slash-line", {"//"}, {}, {kDq}};
constexpr Syntax kCss{"css", {}, {kC}, {kDq, kSq}};
constexpr Syntax kScss{"scss", {"//"}, {kC}, {kDq, kSq}};
constexpr Syntax kJsonc{"jsonc", {"//"}, {kC}, {kDq}};
constexpr Syntax kPhp{"php", {"//", "#"}, {kC}, {kDqMulti, kSqMulti, kBacktick}, Heredoc::Php};
constexpr Syntax kPython{"python", {"#"}, {}, {kDocDq, kDocSq, kDq, kSq}};
constexpr Syntax kShell{"shell", {"#"}, {}, {kDqMulti, kSqPlainMulti, kBacktick}, Heredoc::Shell,
                        kWordStart | kBackslashCode};
constexpr Syntax kRuby{"ruby", {"#"}, {{"=begin", "=end", false, true}},
                       {kDqRuby, kSqMulti, kBacktick}, Heredoc::Ruby};
constexpr Syntax kPerl{"perl", {"#"}, {kPod}, {kDqMulti, kSqMulti}, Heredoc::Perl, kWordStart};
constexpr Syntax kHash{"hash", {"#"}, {}, {kDq, kSq}};
constexpr Syntax kHashPlain{"hash-plain", {"#"}, {}, {}};
constexpr Syntax kHashWord{"hash-word", {"#"}, {}, {kDq, kSq}, Heredoc::None, kWordStart};
constexpr Syntax kMake{"make", {"#"}, {}, {}, Heredoc::None, kBackslashCode};
constexpr Syntax kCmake{"cmake", {"#"}, {{"#[[", "]]"}}, {kDqMulti}};
constexpr Syntax kJulia{"julia", {"#"}, {{"#=", "=#", true}}, {kTripleDq, kDq, kChar}};
constexpr Syntax kNim{"nim", {"#"}, {{"#[", "]#", true}}, {kTripleDq, kDq, kChar}};
constexpr Syntax kR{"r", {"#"}, {}, {kDqMulti, kSqMulti, kBacktickPlain}};
constexpr Syntax kElixir{"elixir", {"#"}, {}, {kTripleDq, kTripleSq, kDq, kSq}};
constexpr Syntax kPowershell{"powershell", {"#"}, {{"<#", "#>"}}, {kDqMulti, kSqDoubled}};
constexpr Syntax kCoffee{"coffeescript", {"#"}, {{"###", "###"}}, {kTripleDq, kDq, kSq, kBacktick}};
constexpr Syntax kNix{"nix", {"#"}, {kC}, {kDqMulti, {"''", "''", QuoteKind::Plain, true}}};
constexpr Syntax kHcl{"hcl", {"#", "//"}, {kC}, {kDq}, Heredoc::Shell};
constexpr Syntax kSql{"sql", {"--"}, {kC}, {kSqDoubled, kDqDoubled}};
constexpr Syntax kLua{"lua", {"--"}, {}, {kDq, kSq}, Heredoc::None, kLongBrackets};
constexpr Syntax kHaskell{"haskell", {"--"}, {{"{-", "-}", true}}, {kDq, kChar}};
constexpr Syntax kElm{"elm", {"--"}, {{"{-", "-}", true}}, {kTripleDq, kDq, kChar}};
constexpr Syntax kAda{"ada", {"--"}, {}, {kDqDoubled, kChar}};
constexpr Syntax kDashLine{"dash-line", {"--"}, {}, {kDq}};
constexpr Syntax kLean{"lean", {"--"}, {{"/-", "-/", true}}, {kDq}};
constexpr Syntax kMarkup{"markup", {}, {kHtml}, {}};
constexpr Syntax kXml{"xml", {}, {kHtml}, {}};
constexpr Syntax kComponent{"component", {"//"}, {kHtml, kC}, {kDq, kSq, kTemplate}};
constexpr Syntax kMdx{"mdx", {}, {kHtml, kJsxBlock}, {}};
constexpr Syntax kHandlebars{"handlebars", {}, {kHbs, kHtml}, {}};
constexpr Syntax kTwig{"twig", {}, {kBraceHash, kHtml}, {}};
constexpr Syntax kErb{"erb", {}, {kErbBlock, kHtml}, {}};
constexpr Syntax kPug{"pug", {"//-", "//"}, {}, {}};
constexpr Syntax kHaml{"haml", {"-#", "/"}, {}, {}, Heredoc::None, kWordStart};
constexpr Syntax kLisp{"lisp", {";"}, {{"#|", "|#", true}}, {kDqMulti}, Heredoc::None, kBackslashCode};
constexpr Syntax kClojure{"clojure", {";"}, {}, {kDqMulti}, Heredoc::None, kBackslashCode};
constexpr Syntax kSemicolon{"semicolon", {";"}, {}, {kDq}};
constexpr Syntax kIni{"ini", {";", "#"}, {}, {}, Heredoc::None, kWordStart};
constexpr Syntax kAsm{"assembly", {";", "#", "//"}, {kC}, {kDq}};
constexpr Syntax kOcaml{"ocaml", {}, {{"(*", "*)", true}}, {kDqMulti, kChar}};
constexpr Syntax kFsharp{"fsharp", {"//"}, {{"(*", "*)", true}}, {kTripleDqPlain, kDq, kChar}};
constexpr Syntax kPascal{"pascal", {"//"}, {kBrace, kParenStar}, {kSqDoubled}};
constexpr Syntax kPercent{"percent", {"%"}, {}, {kDq}};
constexpr Syntax kTex{"tex", {"%"}, {}, {}, Heredoc::None, kBackslashCode};
constexpr Syntax kMatlab{"matlab", {"%"}, {{"%{", "%}", false, true}}, {kDq}};
constexpr Syntax kErlang{"erlang", {"%"}, {}, {kDq}};
constexpr Syntax kProlog{"prolog", {"%"}, {kC}, {kDq, kSqDoubled}};
constexpr Syntax kVim{"vim", {"\""}, {}, {kSqDoubled}};
constexpr Syntax kBasic{"basic", {"'", "REM ", "rem "}, {}, {kDqDoubled}, Heredoc::None, kWordStart};
constexpr Syntax kBatch{"batch", {"REM ", "rem ", "::"}, {}, {}, Heredoc::None, kWordStart};
constexpr Syntax kFortran{"fortran", {"!"}, {}, {kDqDoubled, kSqDoubled}};
constexpr Syntax kM4{"m4", {"#", "dnl "}, {}, {}, Heredoc::None, kWordStart};
constexpr Syntax kApl{"exclaim", {"!"}, {}, {kDq}};
constexpr Syntax kVhdl{"vhdl", {"--"}, {kC}, {kDq}};
constexpr Syntax kSmalltalk{"smalltalk", {}, {{"\"", "\""}}, {kSqDoubled}};
constexpr Syntax kGettext{"gettext", {"#"}, {}, {kDq}, Heredoc::None, kWordStart};
// clang-format on

}  // namespace syntax

}  // namespace notesweep
