/*
 * Holds two fixed tables of names and a helper that turns a lower-case, underscore-separated word
 * into a capitalised name. The tables are inline constexpr views of string literals, so including
 * this header in several sources gives one shared definition, with no allocation and no start-up
 * order to mind. The helper keeps no state and returns a new string.
 */
#pragma once

// The words that the source grammar and the tree planner both draw from.

#include <string>
#include <string_view>

namespace bench {

// Entries use only lower-case ASCII letters, with single underscores between parts, so camel turns
// each into a name made of letters alone. An entry with a hyphen would keep it there.
inline constexpr std::string_view kWords[] = {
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
// These names separate their parts with hyphens, which camel doesn't treat as a break: "vm-core"
// would become "Vm-core".
inline constexpr std::string_view kCrates[] = {"vm-core",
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

// Drops underscores and raises the letter after each, as well as the first: "page_table" gives
// "PageTable" and "mmu" gives "Mmu". Leading, trailing and doubled underscores vanish, and an
// empty word gives an empty string.
inline std::string camel(std::string_view word) {
  std::string out;
  // Starts true so that the first letter is raised without an underscore before it.
  bool upper = true;
  for (char c : word) {
    if (c == '_') {
      upper = true;
      continue;
    }
    // The explicit a to z range keeps the result independent of the locale; digits, capitals and
    // non-ASCII bytes are copied unchanged.
    out.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    // Any copied character uses up the pending capital, even one that has no upper case: "x_86a"
    // gives "X86a", not "X86A".
    upper = false;
  }
  return out;
}

}  // namespace bench
