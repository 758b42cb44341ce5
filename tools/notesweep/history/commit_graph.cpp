/*
 * Loads commit-graph files whole and answers lookups straight from their bytes. open hands each
 * file to add_layer, which checks its header, chunk table and sizes once; the lookups afterwards
 * rely on those checks. Commits are numbered across layers, so find turns an id into a place,
 * first_parent steps from place to place, and id_at turns a place back into an id.
 */
#include "history/commit_graph.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <string_view>

namespace notesweep::history {

namespace {

constexpr std::string_view kSignature = "CGPH";
constexpr unsigned char kVersion = 1;
constexpr unsigned char kSha1 = 1;
constexpr std::size_t kHeader = 8;
constexpr std::size_t kChunkEntry = 12;
constexpr std::size_t kFanout = 256 * 4;
constexpr std::size_t kIdSize = 20;
// The commit's tree, its two parents, its generation and time.
constexpr std::size_t kDataSize = kIdSize + 16;
constexpr std::uint32_t kNoParent = 0x70000000;
constexpr std::uint32_t kChunkFanout = 0x4f494446;  // "OIDF"
constexpr std::uint32_t kChunkIds = 0x4f49444c;     // "OIDL"
constexpr std::uint32_t kChunkData = 0x43444154;    // "CDAT"
// Larger files are left to the library's walk rather than read whole.
constexpr std::size_t kMaxFile = std::size_t{1} << 30;

std::uint32_t be32(const std::string& bytes, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uint64_t be64(const std::string& bytes, std::size_t at) {
  return std::uint64_t{be32(bytes, at)} << 32 | be32(bytes, at + 4);
}

bool read_file(const std::string& path, std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  out.clear();
  char chunk[1 << 16];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0 && out.size() <= kMaxFile) out.append(chunk, n);
  ::close(fd);
  // n is 0 only at the end of the file, so a read error and a file cut off past kMaxFile both give
  // false.
  return n == 0;
}

}  // namespace

std::optional<CommitGraph> CommitGraph::open(const std::string& objects) {
  CommitGraph graph;
  std::string bytes;
  if (read_file(objects + "info/commit-graph", bytes)) {
    // A single file that fails the checks ends the search: the chain is not tried instead.
    if (!graph.add_layer(std::move(bytes))) return std::nullopt;
    return graph;
  }
  // A chain: the base's file first.
  const std::string dir = objects + "info/commit-graphs/";
  std::ifstream chain(dir + "commit-graph-chain");
  for (std::string line; std::getline(chain, line);) {
    // A line must be 40 lowercase hex digits before it becomes part of a file name. One bad line
    // drops the whole chain, as the numbering of later layers builds on the earlier ones.
    if (line.size() != 40 ||
        !std::ranges::all_of(
            line, [](unsigned char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); }) ||
        !read_file(dir + "graph-" + line + ".graph", bytes) || !graph.add_layer(std::move(bytes))) {
      return std::nullopt;
    }
  }
  if (graph.layers_.empty()) return std::nullopt;
  return graph;
}

bool CommitGraph::add_layer(std::string bytes) {
  // Byte 7 must equal the number of layers already added, 0 for the base and 1 for the next, so
  // files out of order are refused.
  if (bytes.size() < kHeader || !bytes.starts_with(kSignature) ||
      static_cast<unsigned char>(bytes[4]) != kVersion ||
      static_cast<unsigned char>(bytes[5]) != kSha1 ||
      static_cast<unsigned char>(bytes[7]) != layers_.size()) {
    return false;
  }
  const std::size_t chunks = static_cast<unsigned char>(bytes[6]);
  // The table has one entry more than there are chunks, whose offset ends the last chunk: 3 chunks
  // need 8 + 4 * 12 = 56 bytes.
  if (bytes.size() < kHeader + (chunks + 1) * kChunkEntry) return false;
  Layer layer;
  std::size_t sizes[3] = {};
  for (std::size_t c = 0; c < chunks; ++c) {
    const std::size_t entry = kHeader + c * kChunkEntry;
    const std::uint64_t start = be64(bytes, entry + 4);
    const std::uint64_t end = be64(bytes, entry + kChunkEntry + 4);
    if (start > end || end > bytes.size()) return false;
    const std::uint32_t id = be32(bytes, entry);
    const int known = id == kChunkFanout ? 0 : id == kChunkIds ? 1 : id == kChunkData ? 2 : -1;
    if (known < 0) continue;  // chunks of no use here: generations, bloom filters, edges
    (known == 0 ? layer.fanout : known == 1 ? layer.ids : layer.data) = start;
    sizes[known] = end - start;
  }
  if (sizes[0] != kFanout) return false;
  // Entries that never fall are all at most the last one, the count, which keeps the search in
  // find inside the ids chunk.
  for (std::size_t b = 1; b < 256; ++b) {
    if (be32(bytes, layer.fanout + 4 * b) < be32(bytes, layer.fanout + 4 * (b - 1))) return false;
  }
  layer.count = be32(bytes, layer.fanout + kFanout - 4);
  // The products are taken in 64 bits so that a large count cannot wrap. Keeping every place below
  // kNoParent means the marker is never a real place.
  if (sizes[1] < std::uint64_t{layer.count} * kIdSize ||
      sizes[2] < std::uint64_t{layer.count} * kDataSize ||
      std::uint64_t{total_} + layer.count >= kNoParent) {
    return false;
  }
  // The graph changes only from here on, so a refused file leaves it as it was.
  layer.first = total_;
  layer.bytes = std::move(bytes);
  total_ += layer.count;
  layers_.push_back(std::move(layer));
  return true;
}

std::optional<std::uint32_t> CommitGraph::find(const ObjectId& id) const {
  for (const Layer& layer : layers_) {
    const unsigned char lead = id.bytes[0];
    // Entry b counts the ids whose first byte is at most b. With lead 5 and entries 4 and 5
    // holding 10 and 13, only 10 to 12 are searched.
    std::uint32_t low = lead == 0 ? 0 : be32(layer.bytes, layer.fanout + 4 * (lead - 1));
    std::uint32_t high = be32(layer.bytes, layer.fanout + 4 * lead);
    while (low < high) {
      const std::uint32_t mid = low + (high - low) / 2;
      const int order = std::memcmp(layer.bytes.data() + layer.ids + std::size_t{mid} * kIdSize,
                                    id.bytes.data(), kIdSize);
      if (order == 0) return layer.first + mid;
      if (order < 0) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
  }
  return std::nullopt;
}

const CommitGraph::Layer& CommitGraph::layer_of(std::uint32_t place) const {
  // For a place below layer.first the unsigned subtraction wraps to a huge number, so one
  // comparison tests both ends. The place must be below total_, or no layer matches.
  return *std::ranges::find_if(
      layers_, [&](const Layer& layer) { return place - layer.first < layer.count; });
}

ObjectId CommitGraph::id_at(std::uint32_t place) const {
  const Layer& layer = layer_of(place);
  ObjectId id;
  std::memcpy(id.bytes.data(),
              layer.bytes.data() + layer.ids + std::size_t{place - layer.first} * kIdSize, kIdSize);
  return id;
}

bool CommitGraph::first_parent(std::uint32_t place, std::optional<std::uint32_t>& parent) const {
  const Layer& layer = layer_of(place);
  // The parent follows the tree id and is numbered over the whole chain, so layer.first is not
  // added to it.
  const std::uint32_t first =
      be32(layer.bytes, layer.data + std::size_t{place - layer.first} * kDataSize + kIdSize);
  parent.reset();
  if (first == kNoParent) return true;
  // A layer's commits have their parents below or in it.
  if (first >= layer.first + layer.count) return false;
  parent = first;
  return true;
}

}  // namespace notesweep::history
