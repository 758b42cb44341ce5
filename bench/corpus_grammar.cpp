// The grammar of the generated texts: Rust-like source, Markdown prose and the big file of
// the repair benchmark.

#include <string>
#include <string_view>
#include <utility>

#include "corpus.hpp"
#include "corpus_words.hpp"

namespace bench {

namespace {

// Builds benchmark text from word tables by drawing from a seeded Rng. A Writer sends its ordinary
// lines through line(), which counts them and plants a marker or near miss when a gap runs out;
// chunk() picks a top-level item, function() and body() fill it, and stmt() and expr() supply
// single lines. rust_source and markdown add whole pieces until the size is reached and share one
// Rng with their Writer, so adding, removing or moving a draw changes the text after it.
// big_file_text takes filler from the same Writer with markers turned off and plants its own
// lines.
constexpr std::string_view kSuffixes[] = {"",       "",        "",        "Config",
                                          "State",  "Manager", "Builder", "Error",
                                          "Handle", "Entry",   "Stats",   "Context"};
constexpr std::string_view kVars[] = {"addr",  "value", "entry", "result", "offset", "size",
                                      "idx",   "len",   "count", "bits",   "insn",   "opcode",
                                      "reg",   "vcpu",  "page",  "frame",  "buf",    "data",
                                      "state", "cfg",   "event", "block",  "node",   "pc"};
constexpr std::string_view kMethods[] = {
    "get",    "insert", "remove", "len",   "is_empty", "iter",   "clone",
    "lock",   "read",   "write",  "flush", "decode",   "encode", "translate",
    "lookup", "resize", "push",   "pop",   "contains", "as_ref", "to_vec"};
constexpr std::string_view kPrims[] = {"u8", "u16", "u32", "u64", "usize", "i32", "i64", "bool"};
constexpr std::string_view kErrors[] = {"VmError",     "DecodeError", "MemoryError",
                                        "DeviceError", "JitError",    "SnapshotError"};
constexpr std::string_view kVariants[] = {"InvalidAddress", "Unaligned",     "OutOfBounds",
                                          "NotFound",       "Unsupported",   "Timeout",
                                          "Busy",           "InvalidOpcode", "Overflow"};
// Two entries are Chinese, so multi-byte UTF-8 also turns up in ordinary comments and not just in
// marker texts.
constexpr std::string_view kComments[] = {
    "Compute the offset relative to the region base.",
    "Safety: the caller guarantees that the address is aligned.",
    "Fast path: the entry is already in the cache.",
    "Fall back to the slow path when the page is missing.",
    "See https://developer.arm.com/documentation for the encoding.",
    "Decode the immediate field (bits 21..10).",
    "The guest may remap this region at any time.",
    "We hold the lock here, so no other vCPU can observe the change.",
    "Only reached on RISC-V guests; ARM64 takes the branch above.",
    "Sign-extend before shifting, otherwise the high bits are lost.",
    "计算偏移量",
    "这里必须先刷新缓存，否则会读到旧值",
    "Keep this in sync with the decoder table.",
};
constexpr std::string_view kDocs[] = {
    "Returns the current state of this unit.",
    "Creates a new instance with the given capacity.",
    "Translates a guest address into a host address.",
    "Looks up the entry for the given key, if any.",
    "# Errors",
    "",
    "Returns an error if the page is not mapped.",
    "# Safety",
    "The caller must hold the region lock.",
    "See <https://docs.rs/> for the conventions used here.",
};
// No text here holds a marker opener itself, so a planted line carries just the openers that
// marker_lines puts there. The empty entry produces a bare marker with nothing after it.
constexpr std::string_view kMarkerTexts[] = {
    "implement the fast path",
    "optimize this loop for performance",
    "performance: avoid cloning the buffer",
    "security: validate the index before use",
    "possible vulnerability in header parsing",
    "refactor into a separate module",
    "cleanup after the migration",
    "add a test for the overflow case",
    "needs testing on real hardware",
    "critical: the counter can overflow",
    "urgent - race between the timer and the queue",
    "handle VmError::Timeout",
    "write documentation for this type",
    "this API is unstable",
    "fix the alignment",
    "bug when the size is zero",
    "remove once the new allocator lands",
    "update the latest value",
    "why is this needed?",
    "",
    "实现缓存",
    "修复溢出问题",
    "性能优化: 减少拷贝",
};
// Marker openers with their weights, as they appear in a line.
constexpr std::pair<std::string_view, unsigned> kMarkerKinds[] = {
    {"// TODO", 52}, {"// FIXME", 18}, {"// XXX", 6},   {"// HACK", 6},
    {"// BUG", 5},   {"/* TODO", 8},   {"/* FIXME", 5},
};
// Look like markers, but hold none of the seven.
constexpr std::string_view kNearMisses[] = {
    "//TODO: tidy up",    "// todo: tidy up", "// Todo: tidy up", "//! TODO: tidy up",
    "/* XXX: tidy up */", "/* HACK tidy */",  "/* BUG: tidy */",  "/*TODO*/",
    "// TO DO: tidy up",  "//FIXME tidy",     "# TODO: tidy up",
};

// Appends lines and plants markers at the requested rate.
class Writer {
 public:
  // Both countdowns must start at 1 or more, because line() decrements before it tests for zero.
  // The references are kept, so the Rng and the output string have to outlive the Writer.
  Writer(Rng& rng, std::string& out, unsigned density_percent)
      : r_(rng), out_(out), density_(density_percent) {
    gap_ = draw_gap();
    near_gap_ = r_.between(1, 6000);
  }

  Rng& rng() { return r_; }
  std::size_t size() const { return out_.size(); }

  // Only lines that pass through here count towards the gaps, blank ones included; planted lines
  // do not. A gap of 1 plants right after the next line, with that line's indent. If both gaps run
  // out on the same line, the marker comes first and the near miss follows it.
  void line(std::string_view indent, std::string_view text) {
    out_.append(indent).append(text).push_back('\n');
    if (--gap_ == 0) {
      marker_lines(indent);
      gap_ = draw_gap();
    }
    // Near misses keep their own countdown, about one per 3000 lines, which does not depend on the
    // density. They therefore appear even when the density is 0.
    if (--near_gap_ == 0) {
      out_.append(indent).append(r_.pick(kNearMisses)).push_back('\n');
      near_gap_ = r_.between(1, 6000);
    }
  }
  void blank() { line("", ""); }

  // Three of the twelve suffixes are empty, so about a quarter of the type names are a plain word.
  std::string type() { return camel(r_.pick(kWords)) + std::string(r_.pick(kSuffixes)); }
  std::string_view var() { return r_.pick(kVars); }
  std::string_view field() { return r_.pick(kWords); }
  std::string_view method() { return r_.pick(kMethods); }
  std::string number(std::uint64_t below) { return std::to_string(r_.below(below)); }

  // Each of the eleven forms is equally likely; the default branch takes the draw of 10. Names are
  // picked independently, so an expression may use a variable that no earlier line declared.
  std::string expr() {
    switch (r_.below(11)) {
      case 0:
        return std::string(var()) + "." + std::string(method()) + "()";
      case 1:
        return "self." + std::string(field()) + "." + std::string(method()) + "(" +
               std::string(var()) + ")";
      case 2:
        return type() + "::new(" + number(4096) + ")";
      case 3: {
        // The value stays below 65536, so the text is at most 0xffff: six characters and the
        // terminator, well within the buffer.
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%llx",
                      static_cast<unsigned long long>(r_.below(1u << 16)));
        return "(" + std::string(var()) + " >> " + number(32) + ") & " + hex;
      }
      case 4:
        return std::string(var()) + ".checked_add(" + number(64) + ").ok_or(" +
               std::string(r_.pick(kErrors)) + "::" + std::string(r_.pick(kVariants)) + ")?";
      case 5:
        return "&self." + std::string(field()) + "[" + std::string(var()) + " as usize]";
      case 6:
        return std::string(var()) + " as " + std::string(r_.pick(kPrims));
      case 7:
        // The divisor starts at 2, so the text never shows a division by zero or by one.
        return std::string(var()) + " / " + std::to_string(r_.between(2, 64));
      case 8:
        return "self." + std::string(field()) + ".get(&" + std::string(var()) +
               ").copied().unwrap_or_default()";
      case 9:
        return type() + "::from_bits(" + std::string(var()) + "." + std::string(method()) + "())";
      default:
        return number(1u << 12);
    }
  }

  // Repeated case labels act as weights: out of 13 draws, three give a plain let and two give a
  // comment line. The result is always a single line without a newline, which marker_lines relies
  // on when it puts a marker behind a statement.
  std::string stmt() {
    switch (r_.below(13)) {
      case 0:
      case 1:
      case 2:
        return "let " + std::string(var()) + " = " + expr() + ";";
      case 3:
        return "let mut " + std::string(var()) + ": " + std::string(r_.pick(kPrims)) + " = " +
               expr() + ";";
      case 4:
        return "self." + std::string(field()) + " = " + expr() + ";";
      case 5:
        return std::string(var()) + "." + std::string(method()) + "(" + expr() + ");";
      case 6:
        return "debug_assert!(" + std::string(var()) + " < " + number(1u << 16) + ");";
      case 7:
        return "log::trace!(\"" + std::string(field()) + " {} -> {:#x}\", " + std::string(var()) +
               ", " + std::string(var()) + ");";
      case 8:
        return "return Err(" + std::string(r_.pick(kErrors)) +
               "::" + std::string(r_.pick(kVariants)) + ");";
      case 9:
      case 10:
        return "// " + std::string(r_.pick(kComments));
      case 11:
        return std::string(var()) + " = " + std::string(var()) + ".wrapping_add(" +
               std::string(var()) + ".len() as u64);";
      default:
        return std::string(var()) + ".push(" + expr() + ");";
    }
  }

  // Here lines counts the items at this level, not the lines written: a whole if, for or match
  // block is one item. Recursion ends because blocks are opened only below depth 3, and each
  // nested body is called with depth + 1.
  void body(const std::string& indent, unsigned lines, unsigned depth) {
    const std::string inner = indent + "    ";
    for (unsigned i = 0; i < lines; ++i) {
      std::uint64_t k = r_.below(100);
      if (depth < 3 && k < 12) {
        line(indent, "if " + std::string(var()) + " >= " + number(256) + " {");
        body(inner, static_cast<unsigned>(r_.between(1, 4)), depth + 1);
        if (r_.chance(3, 10)) {
          line(indent, "} else {");
          body(inner, static_cast<unsigned>(r_.between(1, 3)), depth + 1);
        }
        line(indent, "}");
      } else if (depth < 3 && k < 18) {
        line(indent,
             "for " + std::string(var()) + " in self." + std::string(field()) + ".iter() {");
        body(inner, static_cast<unsigned>(r_.between(1, 4)), depth + 1);
        line(indent, "}");
      } else if (depth < 3 && k < 23) {
        line(indent, "match " + std::string(var()) + " {");
        // Drawn once, before the arms, so that all arms of a match name the same type. The
        // variants are drawn for each arm and can repeat.
        std::string enumeration = type();
        for (std::uint64_t n = r_.between(2, 5); n > 0; --n) {
          line(inner, enumeration + "::" + std::string(r_.pick(kVariants)) + " => " + expr() + ",");
        }
        line(inner, "_ => {}");
        line(indent, "}");
      } else if (k < 27) {
        blank();
      } else {
        line(indent, stmt());
      }
    }
  }

  // An empty doc text is written as a bare /// with no trailing space. A count of 0 writes
  // nothing.
  void docs(const std::string& indent, std::uint64_t n) {
    for (; n > 0; --n) {
      std::string_view doc = r_.pick(kDocs);
      line(indent, doc.empty() ? std::string("///") : "/// " + std::string(doc));
    }
  }

  // An empty indent means a free function, which gets no receiver; any other indent means a
  // method, and a third of those have no receiver either. The two tables skew the sizes towards
  // short functions: the repeated 0 and 1 make few doc lines common, while bodies range from 2 to
  // 30 items.
  void function(const std::string& indent) {
    static constexpr unsigned kDocCounts[] = {0, 0, 1, 1, 2, 3, 5};
    static constexpr unsigned kBodyLines[] = {2, 3, 5, 8, 12, 20, 30};
    docs(indent, r_.pick(kDocCounts));
    if (r_.chance(1, 4)) line(indent, "#[inline]");
    std::string receiver =
        indent.empty() ? "" : std::string(r_.pick({"&self, ", "&mut self, ", ""}));
    line(indent, "pub fn " + std::string(field()) + "_" + std::string(method()) + "(" + receiver +
                     std::string(var()) + ": " + std::string(r_.pick(kPrims)) + ") -> Result<" +
                     type() + ", " + std::string(r_.pick(kErrors)) + "> {");
    body(indent + "    ", r_.pick(kBodyLines), 0);
    line(indent + "    ", "Ok(" + std::string(var()) + ")");
    line(indent, "}");
  }

  // One coherent piece of source, ending in a blank line.
  void chunk() {
    // The thresholds are cumulative. Out of 100 draws, 8 give imports, 14 a struct, 8 an enum, 45
    // an impl block, 13 a free function, 6 constants and 6 a test module. Changing one threshold
    // also changes the share of the branch after it.
    std::uint64_t k = r_.below(100);
    if (k < 8) {
      for (std::uint64_t n = r_.between(1, 5); n > 0; --n) {
        line("", "use crate::" + std::string(field()) + "::{" + type() + ", " + type() + "};");
      }
    } else if (k < 22) {
      docs("", r_.below(4));
      line("", "#[derive(Debug, Clone, Default)]");
      line("", "pub struct " + type() + " {");
      for (std::uint64_t n = r_.between(1, 9); n > 0; --n) {
        if (r_.chance(3, 10)) docs("    ", 1);
        line("    ", "pub " + std::string(field()) + ": " + std::string(r_.pick(kPrims)) + ",");
      }
      line("", "}");
    } else if (k < 30) {
      line("", "pub enum " + type() + " {");
      for (std::uint64_t n = r_.between(2, 8); n > 0; --n) {
        line("    ", std::string(r_.pick(kVariants)) + ",");
      }
      line("", "}");
    } else if (k < 75) {
      line("", r_.chance(7, 10) ? "impl " + type() + " {" : "impl Default for " + type() + " {");
      for (std::uint64_t n = r_.between(1, 4); n > 0; --n) {
        function("    ");
        // The loop counts down to 1, so functions are separated by a blank line but none precedes
        // the closing brace.
        if (n > 1) blank();
      }
      line("", "}");
    } else if (k < 88) {
      function("");
    } else if (k < 94) {
      for (std::uint64_t n = r_.between(1, 6); n > 0; --n) {
        line("", "pub const " + camel(field()) + "_MASK: " + std::string(r_.pick(kPrims)) +
                     " = 0x" + std::to_string(r_.below(1u << 16)) + ";");
      }
    } else {
      line("", "#[cfg(test)]");
      line("", "mod tests {");
      line("    ", "use super::*;");
      line("    ", "#[test]");
      line("    ", "fn " + std::string(field()) + "_works() {");
      // Starting at depth 2 leaves room for one level of nested blocks, which keeps test functions
      // flat.
      body("        ", static_cast<unsigned>(r_.between(2, 8)), 2);
      line("        ", "assert_eq!(" + std::string(var()) + ", " + number(100) + ");");
      line("    ", "}");
      line("", "}");
    }
    blank();
  }

 private:
  std::uint64_t draw_gap() {
    // The largest value never counts down to zero in practice, so no marker is planted at density
    // 0. It also avoids the division by zero below and uses no draw.
    if (density_ == 0) return ~std::uint64_t{0};
    // Uniform with a mean of 300 lines at density 100.
    std::uint64_t mean = 30000 / density_;
    // The range is symmetric around the mean: density 200 gives a mean of 150 and gaps from 1 to
    // 299. Densities up to 30000 keep the mean at 1 or more, which this formula needs, as a mean
    // of 0 would wrap the upper bound.
    return r_.between(1, 2 * mean - 1);
  }

  // Walks the table and subtracts weights until the draw fits. A draw of 75 becomes 23 after the
  // first entry and 5 after the second, which is below 6 and selects the third, "// XXX". The
  // weights must add up to 100 to match the draw; if they added up to less, the rest would go to
  // the first entry.
  std::string_view marker_kind() {
    std::uint64_t k = r_.below(100);
    for (const auto& [kind, weight] : kMarkerKinds) {
      if (k < weight) return kind;
      k -= weight;
    }
    return kMarkerKinds[0].first;
  }

  // Writes one line with a marker in one of several settings. Block openers are always closed on
  // the same line. Line openers are plain in 55 of 100 cases, follow a statement in 20, become a
  // doc comment in 15, share the line with a second marker in 5 and sit inside a string literal in
  // 5.
  void marker_lines(std::string_view indent) {
    std::string_view kind = marker_kind();
    std::string_view text = r_.pick(kMarkerTexts);
    // Repeated entries are weights: three in five separators are a colon and a space. With an
    // empty text no separator is drawn, so the line ends right after the opener or goes on to
    // whatever its setting adds.
    std::string sep = text.empty() ? "" : std::string(r_.pick({": ", ": ", ": ", " ", "(dev): "}));
    // Half of the tails are empty; the others end the line in spaces, a tab or the ideographic
    // space U+3000, a three-byte character in UTF-8. Only plain and block markers get the tail.
    std::string tail(r_.pick({"", "", "", "  ", "\u3000", "\t"}));
    std::string body = std::string(kind) + sep + std::string(text);
    std::string out;
    if (kind.starts_with("/*")) {
      out = body + " */" + tail;
    } else {
      std::uint64_t k = r_.below(100);
      if (k < 55) {
        out = body + tail;
      } else if (k < 75) {
        out = stmt() + " " + body;
      } else if (k < 90) {
        out = "/" + body;  // a doc comment holds the marker too
      } else if (k < 95) {
        // Two openers on one line make the number of markers differ from the number of lines
        // holding one. If the second is a block opener it stays unclosed, but it already sits
        // inside a line comment.
        out = body + " " + std::string(marker_kind()) + ": " + std::string(r_.pick(kMarkerTexts));
      } else {
        out = "let note = \"" + body + "\";";
      }
    }
    // Appended directly instead of through line(): gap_ is 0 at this point, and another decrement
    // would wrap it to the largest value.
    out_.append(indent).append(out).push_back('\n');
  }

  Rng& r_;
  std::string& out_;
  unsigned density_;
  std::uint64_t gap_;
  std::uint64_t near_gap_;
};

}  // namespace

// Turns one seed into separate streams, one per salt, such as "bigfile" and "bigfile-body". Bytes
// are folded in one at a time, so their order matters, and a final Rng step scrambles the result.
// The unsigned char keeps bytes of 0x80 and above from being sign-extended on platforms where char
// is signed.
std::uint64_t mix(std::uint64_t seed, std::string_view salt) {
  std::uint64_t h = seed ^ 0xCBF29CE484222325ULL;
  for (unsigned char c : salt) h = (h ^ c) * 0x100000001B3ULL;
  return Rng(h).next();
}

// The text ends with a whole chunk, so it usually overshoots the requested size. The extra 4096
// reserved bytes absorb a typical overshoot without a reallocation; a longer last chunk just makes
// the string grow.
std::string rust_source(Rng& rng, std::size_t bytes, unsigned density_percent) {
  std::string out;
  out.reserve(bytes + 4096);
  Writer w(rng, out, density_percent);
  for (std::uint64_t n = rng.below(4); n > 0; --n)
    w.line("", "//! " + std::string(rng.pick(kDocs)));
  while (w.size() < bytes) w.chunk();
  return out;
}

// Every line goes through the Writer, so markers can land in prose, lists, tables and code blocks
// alike. Like rust_source, it stops after the first whole block that reaches the size.
std::string markdown(Rng& rng, std::size_t bytes, unsigned density_percent) {
  std::string out;
  out.reserve(bytes + 4096);
  Writer w(rng, out, density_percent);
  w.line("", "# " + camel(rng.pick(kWords)) + " " +
                 std::string(rng.pick({"Design", "Notes", "设计说明"})));
  w.blank();
  while (w.size() < bytes) {
    // Out of 100 draws, 15 give a heading, 40 prose, 20 a list, 10 a table, 13 a fenced Rust
    // function and 2 a task item.
    std::uint64_t k = rng.below(100);
    if (k < 15) {
      w.line("", "## " + camel(rng.pick(kWords)) + " " + std::string(rng.pick(kWords)));
    } else if (k < 55) {
      for (std::uint64_t n = rng.between(1, 5); n > 0; --n) {
        w.line("", "The " + std::string(w.field()) + " subsystem owns every " +
                       std::string(w.field()) + " of a guest; see `" +
                       std::string(rng.pick(kCrates)) + "/src/" + std::string(w.field()) +
                       ".rs` for the details.");
      }
    } else if (k < 75) {
      for (std::uint64_t n = rng.between(2, 6); n > 0; --n) {
        w.line("", "- `" + w.type() + "::" + std::string(w.method()) + "` keeps the " +
                       std::string(w.field()) + " hot path free of allocations.");
      }
    } else if (k < 85) {
      w.line("", "| field | type | meaning |");
      w.line("", "|---|---|---|");
      for (std::uint64_t n = rng.between(2, 6); n > 0; --n) {
        w.line("", "| `" + std::string(w.field()) + "` | `" + std::string(rng.pick(kPrims)) +
                       "` | the " + std::string(w.field()) + " count |");
      }
    } else if (k < 98) {
      w.line("", "```rust");
      w.function("");
      w.line("", "```");
    } else {
      w.line("", "- [ ] TODO: " + std::string(rng.pick(kMarkerTexts)));  // not a marker
    }
    w.blank();
  }
  return out;
}

// Copies filler chunks line by line and inserts a planted line whenever the gap runs out. Filler
// raises only the line count and is not searched, so the other facts hold as long as the word
// tables cannot spell a trigger or the impl header.
std::string big_file_text(std::uint64_t seed, std::size_t bytes, BigFileFacts* facts) {
  Rng rng(mix(seed, "bigfile"));
  std::string out;
  out.reserve(bytes + 65536);
  BigFileFacts f;
  // One line in about 45 is a planted one, nine in ten of them triggers: one in 50.
  std::uint64_t gap = rng.between(1, 89);
  std::string chunk;
  // Filler has its own stream, so changing what is planted does not alter the filler chunks, and
  // the other way round.
  Rng body_rng(mix(seed, "bigfile-body"));
  while (out.size() < bytes) {
    chunk.clear();
    // Density 0 keeps markers out of the filler. The Writer is bound to chunk, which is cleared
    // first, so each round holds exactly one piece.
    Writer w(body_rng, chunk, 0);
    w.chunk();
    std::size_t start = 0;
    while (start < chunk.size()) {
      // The Writer ends each line with a newline, so the search always succeeds while start is
      // inside the chunk. The copy includes that newline.
      std::size_t lf = chunk.find('\n', start);
      out.append(chunk, start, lf + 1 - start);
      start = lf + 1;
      ++f.lines;
      if (--gap > 0) continue;
      gap = rng.between(1, 89);
      std::string indent(4 * rng.between(1, 3), ' ');
      // Of 100 planted lines, 70 are triggers that need gating, 8 are triggers already gated, 12
      // are impl headers and 10 match nothing. The nine in ten above include the headers, but
      // trigger_lines counts only the first 78.
      std::uint64_t k = rng.below(100);
      std::string line;
      if (k < 70) {
        static constexpr std::string_view kUses[] = {
            "let config = SymbolTableConfig::default();",
            "let table = SymbolTable::with_config(SymbolTableConfig::with_capacity(4096));",
            "max_symbols: SymbolTableConfig::DEFAULT_MAX_SYMBOLS,",
            "let (full, minimal) = (SymbolTableConfig::default(), SymbolTableConfig::minimal());",
            "let cfg = crate::debugger::symbol_table::SymbolTableConfig::new(size);",
        };
        line = indent + std::string(rng.pick(kUses));
        // Counts lines, not occurrences: the fourth text holds the trigger twice and still adds
        // one.
        ++f.trigger_lines;
        ++f.gated_lines;
      } else if (k < 78) {
        // Already gated on the same line: the gate's exception.
        line = indent +
               "#[cfg(feature = \"enhanced-debugging\")] let c = SymbolTableConfig::minimal();";
        ++f.trigger_lines;
      } else if (k < 90) {
        // Only surrounding spaces vary, so each of these lines equals the header once trimmed. The
        // variant with a trailing comment in the last branch does not, and is left out of
        // header_lines.
        line = std::string(rng.pick({"", "    ", "", "  "})) + "impl Default for SymbolTable {" +
               std::string(rng.pick({"", "", "  "}));
        ++f.header_lines;
      } else {
        // Close to a trigger, matched by no rule.
        line = indent +
               std::string(rng.pick({"impl Default for SymbolTable { // derived later",
                                     "let c = SymbolTableConfig {",
                                     "use crate::debugger::symbol_table::SymbolTableBuilder;"}));
      }
      out.append(line).push_back('\n');
      ++f.lines;
    }
  }
  if (facts != nullptr) *facts = f;
  return out;
}

}  // namespace bench
