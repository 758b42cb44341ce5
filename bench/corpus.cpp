#include "corpus.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "walk_rules.hpp"

namespace bench {

namespace {

constexpr std::string_view kWords[] = {
    "decoder",   "encoder",    "memory",     "mmu",        "tlb",        "page_table", "interrupt",
    "timer",     "device",     "virtio",     "block",      "net",        "console",    "snapshot",
    "event",     "debugger",   "breakpoint", "symbol",     "call_stack", "jit",        "codegen",
    "regalloc",  "optimizer",  "ir",         "lowering",   "frontend",   "backend",    "runtime",
    "scheduler", "vcpu",       "gc",         "heap",       "cache",      "profiler",   "trace",
    "loader",    "elf",        "boot",       "acpi",       "pci",        "uart",       "gic",
    "plic",      "hypervisor", "kvm",        "platform",   "config",     "error",      "sync",
    "io",        "display",    "input",      "audio",      "gpu",        "simd",       "vector",
    "atomic",    "barrier",    "exception",  "syscall",    "signal",     "thread",     "pool",
    "metrics",   "stats",      "monitor",    "service",    "plugin",     "registry",   "translator",
    "hot_path",  "tier",       "inline",     "peephole",   "liveness",   "dominator",  "ssa",
    "opcode",    "operand",    "immediate",  "register",   "flags",      "csr",        "mmio",
    "dma",       "irq",        "bus",        "clock",      "hash",       "bitmap",     "arena",
    "region",    "mapping",    "guest",      "host",       "channel",    "queue",      "ring",
    "feature",   "state",      "migration",  "checkpoint", "journal",    "storage",    "codec",
    "parser",    "lexer",      "assembler",  "emitter",    "linker",     "relocation", "section",
    "frame",     "unwind",     "stack",      "context",    "session",    "handle",     "manager",
};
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
constexpr std::string_view kCrates[] = {"vm-core",
                                        "vm-desktop",
                                        "vm-engine-jit",
                                        "vm-frontend-arm64",
                                        "vm-frontend-riscv64",
                                        "vm-frontend-x86_64",
                                        "vm-mem",
                                        "vm-device",
                                        "vm-ir",
                                        "vm-runtime",
                                        "vm-accel",
                                        "vm-cli",
                                        "vm-gc",
                                        "vm-boot",
                                        "vm-smmu",
                                        "vm-plugin",
                                        "vm-monitor",
                                        "vm-service",
                                        "vm-osal",
                                        "vm-passthrough",
                                        "vm-codegen",
                                        "vm-optimizers",
                                        "vm-simd",
                                        "vm-debug",
                                        "vm-cross-arch",
                                        "vm-engine-interp",
                                        "vm-interface",
                                        "vm-platform"};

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
constexpr std::string_view kMarkerTable[] = {"// TODO", "// FIXME", "// XXX",  "// HACK",
                                             "// BUG",  "/* TODO",  "/* FIXME"};

std::string camel(std::string_view word) {
  std::string out;
  bool upper = true;
  for (char c : word) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    upper = false;
  }
  return out;
}

// Appends lines and plants markers at the requested rate.
class Writer {
 public:
  Writer(Rng& rng, std::string& out, unsigned density_percent)
      : r_(rng), out_(out), density_(density_percent) {
    gap_ = draw_gap();
    near_gap_ = r_.between(1, 6000);
  }

  Rng& rng() { return r_; }
  std::size_t size() const { return out_.size(); }

  void line(std::string_view indent, std::string_view text) {
    out_.append(indent).append(text).push_back('\n');
    if (--gap_ == 0) {
      marker_lines(indent);
      gap_ = draw_gap();
    }
    if (--near_gap_ == 0) {
      out_.append(indent).append(r_.pick(kNearMisses)).push_back('\n');
      near_gap_ = r_.between(1, 6000);
    }
  }
  void blank() { line("", ""); }

  std::string type() { return camel(r_.pick(kWords)) + std::string(r_.pick(kSuffixes)); }
  std::string_view var() { return r_.pick(kVars); }
  std::string_view field() { return r_.pick(kWords); }
  std::string_view method() { return r_.pick(kMethods); }
  std::string number(std::uint64_t below) { return std::to_string(r_.below(below)); }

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

  void docs(const std::string& indent, std::uint64_t n) {
    for (; n > 0; --n) {
      std::string_view doc = r_.pick(kDocs);
      line(indent, doc.empty() ? std::string("///") : "/// " + std::string(doc));
    }
  }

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
      body("        ", static_cast<unsigned>(r_.between(2, 8)), 2);
      line("        ", "assert_eq!(" + std::string(var()) + ", " + number(100) + ");");
      line("    ", "}");
      line("", "}");
    }
    blank();
  }

 private:
  std::uint64_t draw_gap() {
    if (density_ == 0) return ~std::uint64_t{0};
    // Uniform with a mean of 300 lines at density 100.
    std::uint64_t mean = 30000 / density_;
    return r_.between(1, 2 * mean - 1);
  }

  std::string_view marker_kind() {
    std::uint64_t k = r_.below(100);
    for (const auto& [kind, weight] : kMarkerKinds) {
      if (k < weight) return kind;
      k -= weight;
    }
    return kMarkerKinds[0].first;
  }

  void marker_lines(std::string_view indent) {
    std::string_view kind = marker_kind();
    std::string_view text = r_.pick(kMarkerTexts);
    std::string sep = text.empty() ? "" : std::string(r_.pick({": ", ": ", ": ", " ", "(dev): "}));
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
        out = body + " " + std::string(marker_kind()) + ": " + std::string(r_.pick(kMarkerTexts));
      } else {
        out = "let note = \"" + body + "\";";
      }
    }
    out_.append(indent).append(out).push_back('\n');
  }

  Rng& r_;
  std::string& out_;
  unsigned density_;
  std::uint64_t gap_;
  std::uint64_t near_gap_;
};

}  // namespace

std::uint64_t mix(std::uint64_t seed, std::string_view salt) {
  std::uint64_t h = seed ^ 0xCBF29CE484222325ULL;
  for (unsigned char c : salt) h = (h ^ c) * 0x100000001B3ULL;
  return Rng(h).next();
}

std::string rust_source(Rng& rng, std::size_t bytes, unsigned density_percent) {
  std::string out;
  out.reserve(bytes + 4096);
  Writer w(rng, out, density_percent);
  for (std::uint64_t n = rng.below(4); n > 0; --n)
    w.line("", "//! " + std::string(rng.pick(kDocs)));
  while (w.size() < bytes) w.chunk();
  return out;
}

std::string markdown(Rng& rng, std::size_t bytes, unsigned density_percent) {
  std::string out;
  out.reserve(bytes + 4096);
  Writer w(rng, out, density_percent);
  w.line("", "# " + camel(rng.pick(kWords)) + " " +
                 std::string(rng.pick({"Design", "Notes", "设计说明"})));
  w.blank();
  while (w.size() < bytes) {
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

std::string big_file_text(std::uint64_t seed, std::size_t bytes, BigFileFacts* facts) {
  Rng rng(mix(seed, "bigfile"));
  std::string out;
  out.reserve(bytes + 65536);
  BigFileFacts f;
  // One line in about 45 is a planted one, nine in ten of them triggers: one in 50.
  std::uint64_t gap = rng.between(1, 89);
  std::string chunk;
  Rng body_rng(mix(seed, "bigfile-body"));
  while (out.size() < bytes) {
    chunk.clear();
    Writer w(body_rng, chunk, 0);
    w.chunk();
    std::size_t start = 0;
    while (start < chunk.size()) {
      std::size_t lf = chunk.find('\n', start);
      out.append(chunk, start, lf + 1 - start);
      start = lf + 1;
      ++f.lines;
      if (--gap > 0) continue;
      gap = rng.between(1, 89);
      std::string indent(4 * rng.between(1, 3), ' ');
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
        ++f.trigger_lines;
        ++f.gated_lines;
      } else if (k < 78) {
        // Already gated on the same line: the gate's exception.
        line = indent +
               "#[cfg(feature = \"enhanced-debugging\")] let c = SymbolTableConfig::minimal();";
        ++f.trigger_lines;
      } else if (k < 90) {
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

void count_markers(std::string_view text, std::uint64_t& records, std::uint64_t& lines) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r' && lf != std::string_view::npos) line.remove_suffix(1);
    bool any = false;
    for (std::string_view marker : kMarkerTable) {
      if (line.find(marker) != std::string_view::npos) {
        ++records;
        any = true;
      }
    }
    if (any) ++lines;
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
}

namespace {

enum class Kind : std::uint8_t {
  Rust,
  SmallRust,
  BigTable,
  Markdown,
  Empty,
  Toml,
  Text,
  Shell,
  Binary,
  InvalidUtf8,
};

struct Planned {
  std::string rel;
  Kind kind;
};

class Plan {
 public:
  void add(std::string rel, Kind kind) {
    std::string candidate = rel;
    std::size_t dot = rel.rfind('.');
    std::size_t slash = rel.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = rel.size();
    for (int n = 2; used_.contains(candidate); ++n) {
      candidate = rel.substr(0, dot) + "_" + std::to_string(n) + rel.substr(dot);
    }
    used_.insert(candidate);
    files_.push_back({std::move(candidate), kind});
  }
  std::vector<Planned>& files() { return files_; }
  std::size_t size() const { return files_.size(); }

 private:
  std::vector<Planned> files_;
  std::set<std::string> used_;
};

bool has_component(std::string_view rel, std::string_view name) {
  std::size_t start = 0;
  while (true) {
    std::size_t slash = rel.find('/', start);
    if (slash == std::string_view::npos) return false;  // the last component is the file
    if (rel.substr(start, slash - start) == name) return true;
    start = slash + 1;
  }
}

std::string_view file_name(std::string_view rel) {
  std::size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

// The walk's rules for DIR/rel seen from DIR/tools, whose root ".." is DIR.
bool read_by_walk(std::string_view rel) {
  if (std::ranges::any_of(notesweep::kSkippedDirectories,
                          [&](std::string_view d) { return has_component(rel, d); })) {
    return false;
  }
  if (!notesweep::is_scanned_extension(file_name(rel))) return false;
  return !notesweep::is_excluded("../" + std::string(rel));
}

// The globs *.rs, *.md, !target, !.git of the comparison search.
bool matched_by_globs(std::string_view rel) {
  if (has_component(rel, "target") || has_component(rel, ".git")) return false;
  std::string_view name = file_name(rel);
  return name.ends_with(".rs") || name.ends_with(".md");
}

std::size_t rust_size(Rng& r) {
  std::uint64_t k = r.below(100);
  if (k < 25) return r.between(300, 1800);
  if (k < 55) return r.between(1800, 5200);
  if (k < 80) return r.between(5200, 12500);
  if (k < 95) return r.between(12500, 30000);
  return r.between(30000, 70000);
}

// Markers cluster: many files have none, a few have many.
unsigned file_density(Rng& r) {
  static constexpr unsigned kDensities[] = {0, 0, 0, 0, 36, 36, 72, 72, 214, 214, 214, 572};
  return r.pick(kDensities);
}

std::string word_name(Rng& r, std::string_view ext) {
  std::string name(r.pick(kWords));
  if (r.chance(2, 5)) name += "_" + std::string(r.pick(kWords));
  return name + std::string(ext);
}

Plan plan_tree(std::uint64_t files, std::uint64_t seed) {
  Rng r(mix(seed, "plan"));
  Plan plan;
  std::vector<std::string_view> crates(std::begin(kCrates), std::end(kCrates));
  const std::size_t crate_count =
      std::max<std::size_t>(3, std::min<std::size_t>(crates.size(), files / 700));
  crates.resize(crate_count);
  const std::string c0(crates[0]), c1(crates[1]), c2(crates[2]);

  const std::pair<std::string, Kind> skeleton[] = {
      {"Cargo.toml", Kind::Toml},
      {"Cargo.lock", Kind::Toml},
      {"README.md", Kind::Markdown},
      {"CHANGELOG.md", Kind::Markdown},
      {".gitignore", Kind::Text},
      {".github/workflows/ci.yml", Kind::Text},
      {".github/ISSUE_TEMPLATE/bug_report.md", Kind::Markdown},
      {"tools/Cargo.toml", Kind::Toml},
      {"tools/src/main.rs", Kind::Rust},
      {"tools/TODO_RESOLUTION_REPORT.md", Kind::Markdown},  // a stale report: excluded
      {"docs/FRONTEND_CODEGEN.md", Kind::Markdown},
      {"docs/TODO_LIST.md", Kind::Markdown},
      {"docs/architecture.md", Kind::Markdown},
      {"docs/legacy_notes.md", Kind::InvalidUtf8},
      {".git/HEAD", Kind::Text},
      {".git/config", Kind::Text},
      {".git/index", Kind::Binary},
      {".git/hooks/pre-commit.sample", Kind::Shell},
      {".git/rr-cache/3f1a9c/preimage.rs", Kind::Rust},
      {".git/worktrees/old/notes.md", Kind::Markdown},
      {c0 + "/src/latest_state.rs", Kind::Rust},  // "latest_" holds "test_"
      {c0 + "/src/examples.rs", Kind::Rust},      // read: the fragment needs its slash
      {c0 + "/src/lib.RS", Kind::Rust},
      {c0 + "/docs/notes.MD", Kind::Markdown},
      {c0 + "/src/archive.tar.rs", Kind::Rust},
      {c0 + "/src/parser.rs.orig", Kind::Rust},
      {c0 + "/src/empty.rs", Kind::Empty},
      {c1 + "/src/serial/legacy_cp1252.rs", Kind::InvalidUtf8},
      {c2 + "/src/target/x86_64.rs", Kind::Rust},  // a module folder named target: skipped
      {c2 + "/src/targets/aarch64.rs", Kind::Rust},
      {c2 + "/src/Target/mod.rs", Kind::Rust},
      {c2 + "/native/stub.c", Kind::Rust},
  };
  for (const auto& [rel, kind] : skeleton) plan.add(rel, kind);
  for (std::string_view c : crates) {
    plan.add(std::string(c) + "/Cargo.toml", Kind::Toml);
    plan.add(std::string(c) + "/README.md", Kind::Markdown);
    plan.add(std::string(c) + "/src/lib.rs", Kind::Rust);
  }
  if (plan.size() > files) return plan;

  // Crates of different sizes: weights 1 to 8.
  std::vector<std::uint64_t> weights;
  std::uint64_t weight_sum = 0;
  for (std::size_t i = 0; i < crates.size(); ++i) {
    weights.push_back(r.between(1, 8));
    weight_sum += weights.back();
  }
  auto pick_crate = [&]() -> std::size_t {
    std::uint64_t k = r.below(weight_sum);
    for (std::size_t i = 0;; ++i) {
      if (k < weights[i]) return i;
      k -= weights[i];
    }
  };
  std::vector<std::vector<std::string>> modules(crates.size(), std::vector<std::string>{"src"});
  auto module_dir = [&](std::size_t c, bool may_grow) -> std::string {
    auto& dirs = modules[c];
    if (may_grow && (dirs.size() < 3 || r.chance(9, 100))) {
      std::vector<std::string> shallow;
      for (const auto& d : dirs) {
        if (std::count(d.begin(), d.end(), '/') < 4) shallow.push_back(d);
      }
      std::string d = shallow[r.below(shallow.size())] + "/" + std::string(r.pick(kWords));
      if (std::find(dirs.begin(), dirs.end(), d) == dirs.end()) {
        dirs.push_back(d);
        plan.add(std::string(crates[c]) + "/" + d + "/mod.rs", Kind::SmallRust);
        return d;
      }
    }
    return dirs[r.below(dirs.size())];
  };

  // Shares, in thousandths, of what the skeleton leaves; plain sources take the rest.
  const std::uint64_t remaining = files - plan.size();
  struct Share {
    const char* what;
    std::uint64_t per_mille;
  };
  const Share shares[] = {{"tests", 10},  {"test_named", 12},   {"example", 15},
                          {"bench", 4},   {"md", 67},           {"other", 52},
                          {"target", 40}, {"crate_target", 10}, {"git", 3}};
  std::uint64_t counted = 0;
  std::vector<std::uint64_t> counts;
  for (const Share& s : shares) {
    counts.push_back(remaining * s.per_mille / 1000);
    counted += counts.back();
  }
  const std::uint64_t big_tables = remaining > 5000 ? remaining / 5000 : 0;
  const std::uint64_t sources_end = files - counted - big_tables;
  while (plan.size() < sources_end) {
    std::size_t c = pick_crate();
    std::string d = module_dir(c, plan.size() + 1 < sources_end);
    plan.add(std::string(crates[c]) + "/" + d + "/" + word_name(r, ".rs"),
             r.chance(4, 100) ? Kind::SmallRust : Kind::Rust);
  }
  for (std::uint64_t i = 0; i < big_tables; ++i) {
    plan.add(std::string(crates[pick_crate()]) + "/src/generated/" + std::string(r.pick(kWords)) +
                 "_table.rs",
             Kind::BigTable);
  }
  static constexpr std::string_view kTargetDirs[] = {"target/debug/build", "target/debug/deps",
                                                     "target/release/deps", "target/doc/src"};
  for (std::size_t s = 0; s < std::size(shares); ++s) {
    std::string_view what = shares[s].what;
    for (std::uint64_t i = 0; i < counts[s]; ++i) {
      std::size_t c = pick_crate();
      std::string crate(crates[c]);
      if (what == "tests") {
        plan.add(crate + "/tests/" + word_name(r, ".rs"), Kind::Rust);
      } else if (what == "test_named") {
        std::string d = r.chance(7, 10) ? crate + "/tests" : crate + "/" + module_dir(c, false);
        plan.add(d + "/test_" + word_name(r, ".rs"), Kind::Rust);
      } else if (what == "example") {
        plan.add(crate + "/examples/" + word_name(r, ".rs"), Kind::Rust);
      } else if (what == "bench") {
        plan.add(crate + "/benches/" + word_name(r, ".rs"), Kind::Rust);
      } else if (what == "md") {
        std::string d = r.chance(1, 2) ? crate + "/docs" : crate + "/" + module_dir(c, false);
        if (r.chance(1, 5)) d = "docs/" + std::string(r.pick(kWords));
        plan.add(d + "/" + word_name(r, ".md"), Kind::Markdown);
      } else if (what == "other") {
        static constexpr std::pair<std::string_view, Kind> kOthers[] = {
            {".toml", Kind::Toml}, {".json", Kind::Text},  {".yml", Kind::Text},
            {".py", Kind::Shell},  {".sh", Kind::Shell},   {".txt", Kind::Text},
            {".c", Kind::Rust},    {".png", Kind::Binary}, {".rs.bak", Kind::Rust}};
        const auto& [ext, kind] = r.pick(kOthers);
        std::string d = r.chance(1, 2) ? crate + "/scripts" : crate + "/" + module_dir(c, false);
        plan.add(d + "/" + word_name(r, ext), kind);
      } else if (what == "target") {
        std::string_view base = r.pick(kTargetDirs);
        char hash[20];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(r.next()));
        if (base.ends_with("build")) {
          plan.add(std::string(base) + "/" + crate + "-" + hash + "/out/" + word_name(r, ".rs"),
                   Kind::Rust);
        } else if (base.ends_with("src")) {
          plan.add(std::string(base) + "/" + word_name(r, ".rs"), Kind::Rust);
        } else {
          plan.add(std::string(base) + "/lib" + crate + "-" + hash + ".rlib", Kind::Binary);
        }
      } else if (what == "crate_target") {
        plan.add(crate + "/target/debug/build/out/" + word_name(r, ".rs"), Kind::Rust);
      } else {
        char hash[44];
        std::snprintf(hash, sizeof hash, "%016llx%016llx",
                      static_cast<unsigned long long>(r.next()),
                      static_cast<unsigned long long>(r.next()));
        plan.add(".git/objects/" + std::string(hash, 2) + "/" + std::string(hash + 2),
                 Kind::Binary);
      }
    }
  }
  return plan;
}

std::string big_table(Rng& r, std::size_t bytes) {
  std::string out =
      "// Generated by isaforge. Do not edit.\n\npub static DECODE_TABLE: &[(u32, u32, Opcode)] = "
      "&[\n";
  char line[128];
  while (out.size() < bytes) {
    std::snprintf(line, sizeof line, "    (0x%08llx, 0x%08llx, Opcode::%s),\n",
                  static_cast<unsigned long long>(r.next() & 0xFFFFFFFF),
                  static_cast<unsigned long long>(r.next() & 0xFFFFFFFF),
                  camel(r.pick(kWords)).c_str());
    out += line;
    if (r.chance(1, 2500)) out += "    // TODO: split the table by opcode class\n";
  }
  return out + "];\n";
}

std::string content_of(Kind kind, Rng& r, std::string_view rel) {
  switch (kind) {
    case Kind::Rust: {
      std::string text = rust_source(r, rust_size(r), file_density(r));
      if (r.chance(3, 100)) text.pop_back();  // the last line without a line feed
      return text;
    }
    case Kind::SmallRust: {
      std::string text;
      for (std::uint64_t n = r.between(1, 12); n > 0; --n) {
        text += "pub mod " + std::string(r.pick(kWords)) + ";\n";
      }
      return text;
    }
    case Kind::BigTable:
      return big_table(r, r.between(800000, 2000000));
    case Kind::Markdown: {
      std::uint64_t k = r.below(100);
      std::size_t size = k < 40   ? r.between(300, 2500)
                         : k < 85 ? r.between(2500, 9000)
                                  : r.between(9000, 40000);
      return markdown(r, size, file_density(r));
    }
    case Kind::Empty:
      return "";
    case Kind::Toml: {
      std::string text = "[package]\nname = \"" + std::string(rel.substr(0, rel.find('/'))) +
                         "\"\nversion = \"0.1.0\"\nedition = \"2021\"\n\n[dependencies]\n";
      for (std::uint64_t n = r.between(2, 15); n > 0; --n) {
        text += std::string(r.pick(kWords)) + " = \"0." + std::to_string(r.below(20)) + "\"\n";
      }
      return text;
    }
    case Kind::Text:
    case Kind::Shell: {
      std::string text =
          kind == Kind::Shell ? "#!/bin/sh\n# TODO: port this to Rust\nset -e\n" : "";
      for (std::uint64_t n = r.between(3, 80); n > 0; --n) {
        for (std::uint64_t w = r.between(3, 12); w > 0; --w) {
          text += std::string(r.pick(kWords)) + (w > 1 ? " " : "\n");
        }
      }
      return text;
    }
    case Kind::Binary: {
      std::size_t n = r.between(64, rel.starts_with("target/") ? 100000 : 30000);
      std::string data(n, '\0');
      for (std::size_t i = 0; i < n; i += 8) {
        std::uint64_t v = r.next();
        std::memcpy(data.data() + i, &v, std::min<std::size_t>(8, n - i));
      }
      return data;
    }
    case Kind::InvalidUtf8: {
      std::string text = rel.ends_with(".rs") ? rust_source(r, 4000, 300) : markdown(r, 4000, 300);
      // Latin-1 bytes in a comment, and a marker on a broken line.
      text.insert(text.find('\n') + 1, "// caf\xE9 au lait\n");
      return text + "// TODO: \xFF\xFE broken\n";
    }
  }
  return "";
}

bool write_whole(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return ::close(fd) == 0;
}

}  // namespace

bool write_tree(const std::string& dir, std::uint64_t files, std::uint64_t seed, TreeFacts& facts) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(dir, ec) && (!fs::is_directory(dir, ec) || !fs::is_empty(dir, ec))) {
    std::fprintf(stderr, "%s exists and is not an empty directory\n", dir.c_str());
    return false;
  }
  Plan plan = plan_tree(files, seed);
  if (plan.size() != files) {
    std::fprintf(stderr, "a tree needs at least %zu files\n", plan.size());
    return false;
  }
  facts = {};
  std::set<std::string> dirs;
  for (std::size_t i = 0; i < plan.files().size(); ++i) {
    const Planned& file = plan.files()[i];
    Rng r(mix(seed, std::to_string(i) + ":" + file.rel));
    std::string data = content_of(file.kind, r, file.rel);
    const bool text_kind = file.kind == Kind::Rust || file.kind == Kind::Markdown;
    if (text_kind && r.chance(1, 100)) {
      std::string crlf;
      crlf.reserve(data.size() + data.size() / 16);
      for (char c : data) {
        if (c == '\n') crlf.push_back('\r');
        crlf.push_back(c);
      }
      data = std::move(crlf);
    }
    const std::string path = dir + "/" + file.rel;
    const std::string parent = path.substr(0, path.rfind('/'));
    if (dirs.insert(parent).second) {
      fs::create_directories(parent, ec);
      if (ec) {
        std::fprintf(stderr, "cannot create %s: %s\n", parent.c_str(), ec.message().c_str());
        return false;
      }
    }
    if (!write_whole(path, data)) {
      std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(errno));
      return false;
    }
    ++facts.files;
    facts.total_bytes += data.size();
    if (matched_by_globs(file.rel)) {
      ++facts.rs_md_files;
      facts.rs_md_bytes += data.size();
      std::uint64_t ignored = 0;
      count_markers(data, ignored, facts.search_lines);
    }
    if (read_by_walk(file.rel)) {
      if (file.kind == Kind::InvalidUtf8) {
        ++facts.invalid_utf8_files;
        continue;
      }
      ++facts.read_files;
      facts.read_bytes += data.size();
      if (data.find("\r\n") != std::string::npos) ++facts.crlf_files;
      std::uint64_t ignored = 0;
      count_markers(data, facts.records, ignored);
    }
  }
  fs::create_directories(dir + "/tools", ec);
  std::set<std::string> all_dirs;
  for (const std::string& d : dirs) {
    for (std::string p = d; p.size() > dir.size(); p = p.substr(0, p.rfind('/'))) {
      if (!all_dirs.insert(p).second) break;
    }
  }
  facts.directories = all_dirs.size();
  return true;
}

}  // namespace bench
