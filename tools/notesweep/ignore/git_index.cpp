#include "ignore/git_index.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "common/fs.hpp"

namespace notesweep {

namespace {

constexpr std::string_view kSignature = "DIRC";
constexpr std::size_t kHeader = 12;
// ctime, mtime, dev, ino: where the mode is, and the fixed part before the name's flags.
constexpr std::size_t kModeAt = 24;
constexpr std::size_t kStatBytes = 40;
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kGitlink = 0160000;
constexpr std::uint16_t kExtended = 0x4000;

std::uint32_t be32(std::string_view at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(at[0])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(at[1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(at[2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(at[3]));
}

std::uint16_t be16(std::string_view at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(at[0]) << 8 |
                                    static_cast<unsigned char>(at[1]));
}

// Version 4's count of bytes to take off the previous name, as git writes it; false where
// the index ends first.
bool varint(std::string_view text, std::size_t& at, std::uint64_t& value) {
  if (at >= text.size()) return false;
  auto c = static_cast<unsigned char>(text[at++]);
  value = c & 127;
  while ((c & 128) != 0) {
    if (at >= text.size() || value > (UINT64_MAX >> 8)) return false;
    c = static_cast<unsigned char>(text[at++]);
    value = ((value + 1) << 7) + (c & 127);
  }
  return true;
}

}  // namespace

std::vector<std::string> index_gitlinks(const std::string& path, std::size_t oid_size,
                                        std::string& buffer) {
  std::vector<std::string> links;
  if (!common::read_file(path, buffer)) return links;
  const std::string_view text(buffer);
  if (text.size() < kHeader || !text.starts_with(kSignature)) return links;
  const std::uint32_t version = be32(text.substr(4));
  if (version < 2 || version > 4) return links;
  const std::uint32_t count = be32(text.substr(8));
  const std::size_t fixed = kStatBytes + oid_size + 2;
  std::string name;
  std::size_t at = kHeader;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t start = at;
    // A cut index leaves `at` past its end where the cut runs into a name's padding.
    if (at > text.size() || text.size() - at < fixed) return {};
    const std::uint32_t mode = be32(text.substr(at + kModeAt));
    const std::uint16_t flags = be16(text.substr(at + fixed - 2));
    at += fixed;
    if ((flags & kExtended) != 0 && version >= 3) at += 2;
    if (version == 4) {
      std::uint64_t strip = 0;
      if (!varint(text, at, strip) || strip > name.size()) return {};
      name.resize(name.size() - strip);
    } else {
      name.clear();
    }
    const std::size_t end = text.find('\0', at);
    if (end == std::string_view::npos) return {};
    name.append(text.substr(at, end - at));
    at = end + 1;
    // Before version 4 a name is padded with NULs to a multiple of eight bytes.
    if (version < 4) at = start + ((end - start + 8) & ~std::size_t{7});
    if ((mode & kTypeMask) == kGitlink) links.push_back(name);
  }
  std::ranges::sort(links);
  return links;
}

}  // namespace notesweep
