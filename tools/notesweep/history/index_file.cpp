/*
 * Walks the raw bytes of an index with one cursor: header, entries, then extensions, ending before
 * the trailing 20-byte checksum, which is skipped and not verified. The small readers take the
 * cursor by reference, move it past what they consume and return false rather than read beyond the
 * end. A false result from `parse_index` can leave `out` partly filled, so its content counts only
 * after true. The cache of trees is optional: a malformed one is emptied and the parse goes on.
 */
#include "history/index_file.hpp"

#include <cstring>

namespace notesweep::history {

namespace {

constexpr std::size_t kHeader = 12;
constexpr std::size_t kFixed = 62;  // an entry's fields before its path
constexpr std::size_t kChecksum = 20;
constexpr std::uint16_t kExtended = 0x4000;
constexpr std::uint16_t kIntentToAdd = 0x2000;    // of the extended flags
constexpr std::uint32_t kDirectoryMode = 040000;  // a sparse index's directory entry

std::uint32_t be32(const unsigned char* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
         at[3];
}

std::uint16_t be16(const unsigned char* at) {
  return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

// Version 4's prefix length: seven bits a byte, each continuation adding one.
bool read_varint(const unsigned char*& at, const unsigned char* end, std::size_t& value) {
  if (at == end) return false;
  unsigned char c = *at++;
  value = c & 127u;
  while ((c & 128u) != 0) {
    // The bound on `value` keeps the shift by seven below from overflowing.
    if (at == end || value > (SIZE_MAX >> 8)) return false;
    c = *at++;
    // The added one gives each length a single encoding: bytes 0x80 0x00 give ((0 + 1) << 7) + 0 =
    // 128, while 0x7f alone gives 127.
    value = ((value + 1) << 7) + (c & 127u);
  }
  return true;
}

// A decimal count, "-1" included, ended by `stop`.
bool read_count(const unsigned char*& at, const unsigned char* end, char stop, long& value) {
  const bool negative = at != end && *at == '-';
  if (negative) ++at;
  value = 0;
  const unsigned char* const digits = at;
  // Digits stop being taken once the value reaches 2^40, so a longer number leaves a digit where
  // `stop` must be and fails below.
  while (at != end && *at >= '0' && *at <= '9' && value < (1L << 40))
    value = value * 10 + (*at++ - '0');
  if (at == digits || at == end || *at != stop) return false;
  ++at;
  if (negative) value = -value;
  return true;
}

// One directory of the cache of trees and, after it, its subdirectories.
bool read_cache_tree(const unsigned char*& at, const unsigned char* end, CacheTree& node,
                     int depth) {
  const auto* nul = static_cast<const unsigned char*>(std::memchr(at, 0, end - at));
  // The depth limit bounds the recursion, which the input controls.
  if (nul == nullptr || depth > 4096) return false;
  node.name.assign(reinterpret_cast<const char*>(at), nul - at);
  at = nul + 1;
  long subtrees = 0;
  if (!read_count(at, end, ' ', node.entries) || !read_count(at, end, '\n', subtrees) ||
      subtrees < 0) {
    return false;
  }
  // A negative count marks a changed directory, for which no id is stored: the next bytes already
  // belong to its first subdirectory.
  if (node.entries >= 0) {
    if (static_cast<std::size_t>(end - at) < node.id.bytes.size()) return false;
    std::memcpy(node.id.bytes.data(), at, node.id.bytes.size());
    at += node.id.bytes.size();
  }
  for (long i = 0; i < subtrees; ++i) {
    if (!read_cache_tree(at, end, node.children.emplace_back(), depth + 1)) return false;
  }
  return true;
}

// Every extension optional (upper-case first letter) and none a split or sparse index's.
bool extensions_known(const unsigned char* at, const unsigned char* end, CacheTree* tree) {
  while (at != end) {
    if (end - at < 8) return false;
    if (at[0] < 'A' || at[0] > 'Z') return false;
    const std::uint32_t size = be32(at + 4);
    at += 8;
    if (static_cast<std::size_t>(end - at) < size) return false;
    if (tree != nullptr && std::memcmp(at - 8, "TREE", 4) == 0) {
      // A cursor of its own: whatever the tree reader consumes, the outer one moves on by the
      // declared size.
      const unsigned char* read = at;
      if (!read_cache_tree(read, at + size, *tree, 0)) *tree = CacheTree{};
    }
    at += size;
  }
  return true;
}

}  // namespace

bool parse_index(std::string_view bytes, std::vector<IndexEntry>& out, CacheTree* tree) {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  if (bytes.size() < kHeader + kChecksum || std::memcmp(at, "DIRC", 4) != 0) return false;
  const std::uint32_t version = be32(at + 4);
  if (version < 2 || version > 4) return false;
  const std::uint32_t count = be32(at + 8);
  const unsigned char* const end = at + bytes.size() - kChecksum;
  at += kHeader;
  out.clear();
  std::string path;
  for (std::uint32_t n = 0; n < count; ++n) {
    if (static_cast<std::size_t>(end - at) < kFixed) return false;
    const unsigned char* const entry = at;
    // The flags follow 40 bytes of file status and the 20-byte id; the path comes after them.
    const std::uint16_t flags = be16(entry + 60);
    at += kFixed;
    bool intent_to_add = false;
    if ((flags & kExtended) != 0) {
      if (version < 3 || end - at < 2) return false;
      intent_to_add = (be16(at) & kIntentToAdd) != 0;
      at += 2;
    }
    if (version == 4) {
      std::size_t strip = 0;
      if (!read_varint(at, end, strip) || strip > path.size()) return false;
      // Version 4 stores a path as a change to the one before: after "src/a.c", a strip of 3 and
      // the suffix "b.c" give "src/b.c".
      path.resize(path.size() - strip);
    } else {
      path.clear();
    }
    const auto* nul = static_cast<const unsigned char*>(std::memchr(at, 0, end - at));
    if (nul == nullptr) return false;
    path.append(reinterpret_cast<const char*>(at), nul - at);
    at = nul + 1;
    // For example, a 10-byte path without extended flags ends at offset 72, and the entry takes
    // (72 + 8) & ~7 = 80 bytes.
    if (version != 4) {
      // Padded with one to eight NULs to a multiple of eight from the entry's start.
      const std::size_t length = (static_cast<std::size_t>(nul - entry) + 8) & ~std::size_t{7};
      if (static_cast<std::size_t>(end - entry) < length) return false;
      at = entry + length;
    }
    const std::uint32_t mode = be32(entry + 24);
    if (mode == kDirectoryMode) return false;
    // Bits 12 and 13 hold the stage, nonzero for a side of a merge conflict. The skip comes only
    // after `path` is updated, since the next version 4 entry builds on it.
    if (((flags >> 12) & 3u) != 0) continue;
    IndexEntry& kept = out.emplace_back();
    kept.path = path;
    std::memcpy(kept.id.bytes.data(), entry + 40, kept.id.bytes.size());
    // The library keeps the seconds signed, 32 bits wide.
    kept.ctime_sec = static_cast<std::int32_t>(be32(entry));
    kept.ctime_nsec = be32(entry + 4);
    kept.mtime_sec = static_cast<std::int32_t>(be32(entry + 8));
    kept.mtime_nsec = be32(entry + 12);
    kept.inode = be32(entry + 20);
    kept.mode = mode;
    kept.size = be32(entry + 36);
    kept.intent_to_add = intent_to_add;
  }
  // Clears what an earlier parse left, as the file may hold no cache. A return before this point
  // leaves the caller's tree as it was.
  if (tree != nullptr) *tree = CacheTree{};
  return extensions_known(at, end, tree);
}

}  // namespace notesweep::history
