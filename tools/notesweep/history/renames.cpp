/*
 * Finds which deleted path an added file came from. renamed_from first narrows the change list to
 * the deleted paths and looks for one with the same blob id. Only when none has it are blobs read,
 * each deleted file then being scored against the added one by similarity, which cuts both into
 * hashed spans and sums the bytes they share. A failed read ends the search with its error, while
 * finding no source is an empty optional.
 */
#include "history/renames.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace notesweep::history {

namespace {

constexpr std::uint32_t kHashBase = 107927;
// Half of the full score, 30000; the same-name score below comes to 30000 + 30000 / 2 = 45000,
// three quarters.
constexpr int kRenameScore = kFullScore / 2;
// A file of the same name is taken at this score before any more alike one is looked for.
constexpr int kSameNameScore = kRenameScore + (kFullScore - kRenameScore) / 2;
// Binary where a NUL is among the first bytes.
constexpr std::size_t kBinaryProbe = 8000;

struct Span {
  std::uint32_t hash;
  std::uint32_t bytes;
};

// The content as spans, summed by hash, in hash order.
std::vector<Span> spans_of(std::string_view text) {
  const bool is_text = std::memchr(text.data(), 0, std::min(text.size(), kBinaryProbe)) == nullptr;
  std::vector<Span> spans;
  std::uint32_t accum1 = 0;
  std::uint32_t accum2 = 0;
  std::uint32_t n = 0;
  auto flush = [&] {
    spans.push_back({(accum1 + accum2 * 0x61) % kHashBase, n});
    n = accum1 = accum2 = 0;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Saved because accum1 is overwritten before its top seven bits move into accum2: the pair
    // turns as one 64-bit value, seven bits per byte read.
    const std::uint32_t old1 = accum1;
    // A carriage return before a line feed does not count in text.
    if (is_text && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    accum1 = (accum1 << 7) ^ (accum2 >> 25);
    accum2 = (accum2 << 7) ^ (old1 >> 25);
    accum1 += c;
    // A span closes at its 64th byte or at a line feed, so a 130-byte line gives spans of 64, 64
    // and 2.
    if (++n < 64 && c != '\n') continue;
    flush();
  }
  if (n > 0) flush();
  std::ranges::sort(spans, {}, &Span::hash);
  // Merges equal hashes in place: (5, 10), (5, 4), (9, 3) become (5, 14), (9, 3). similarity steps
  // past a hash once it matches, so each may appear only once.
  std::size_t out = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (out > 0 && spans[out - 1].hash == spans[i].hash) {
      spans[out - 1].bytes += spans[i].bytes;
    } else {
      spans[out++] = spans[i];
    }
  }
  spans.resize(out);
  return spans;
}

std::string_view base_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// similarity, with the destination's spans in `to`: made at the first source alike enough in
// size to compare, and kept for the next (a destination never has none).
int similarity(std::string_view source, std::string_view destination, std::vector<Span>& to) {
  const std::uint64_t max_size = std::max(source.size(), destination.size());
  const std::uint64_t delta = max_size - std::min(source.size(), destination.size());
  // Gives up before hashing when the sizes alone rule out half: 100 against 49 bytes is 3000000 <
  // 3060000, while 100 against 50 is still compared. An empty source ends here too, and max_size
  // is above zero from here on.
  if (destination.empty() || max_size * (kFullScore - kRenameScore) < delta * kFullScore) return 0;
  const auto from = spans_of(source);
  if (to.empty()) to = spans_of(destination);
  std::uint64_t copied = 0;
  // Both lists are in hash order, so one pass finds the shared hashes by advancing whichever side
  // is behind.
  for (std::size_t i = 0, j = 0; i < from.size() && j < to.size();) {
    if (from[i].hash == to[j].hash) {
      copied += std::min(from[i].bytes, to[j].bytes);
      ++i, ++j;
    } else if (from[i].hash < to[j].hash) {
      ++i;
    } else {
      ++j;
    }
  }
  return static_cast<int>(copied * kFullScore / max_size);
}

}  // namespace

int similarity(std::string_view source, std::string_view destination) {
  std::vector<Span> to;
  return similarity(source, destination, to);
}

GitResult<std::optional<RenameSource>> renamed_from(const Repository& repo,
                                                    const ObjectId& parent_tree,
                                                    const std::vector<ChangedPath>& changed,
                                                    const std::string& path, const ObjectId& blob) {
  std::vector<const ChangedPath*> deleted;
  bool added = false;
  for (const ChangedPath& change : changed) {
    if (change.status == ChangedPath::Status::Deleted) deleted.push_back(&change);
    if (change.status == ChangedPath::Status::Added && change.new_path == path) added = true;
  }
  // Leaves before any blob is read.
  if (!added || deleted.empty()) return std::optional<RenameSource>();
  const std::string_view name = base_name(path);
  // The same content: of several, one of the same name.
  const ChangedPath* exact = nullptr;
  for (const ChangedPath* source : deleted) {
    if (source->old_blob != blob) continue;
    // A later match replaces the held one only if it brings the wanted name and the held one lacks
    // it; otherwise the first stays.
    if (exact == nullptr ||
        (base_name(source->old_path) == name && base_name(exact->old_path) != name)) {
      exact = source;
    }
  }
  if (exact != nullptr) return RenameSource{exact->old_path, exact->old_blob};

  std::string content;
  if (auto read = repo.read_blob(blob, content); !read) return std::unexpected(read.error());
  std::string source_content;
  std::vector<Span> content_spans;
  std::vector<std::pair<const ChangedPath*, int>> scores;
  for (const ChangedPath* source : deleted) {
    // ChangedPath carries no entry kind, so the parent tree is asked, and links and submodules are
    // passed over.
    auto entry = repo.entry_at(parent_tree, source->old_path);
    if (!entry) return std::unexpected(entry.error());
    if (!*entry || ((*entry)->kind != EntryKind::File && (*entry)->kind != EntryKind::Executable)) {
      continue;
    }
    if (auto read = repo.read_blob(source->old_blob, source_content); !read) {
      return std::unexpected(read.error());
    }
    scores.emplace_back(source, similarity(source_content, content, content_spans));
  }
  // A file of the same name, the only one so named, alike enough.
  const ChangedPath* same_name = nullptr;
  int same_name_score = 0;
  // With two or more candidates of that name the shortcut is off, and they compete by score below.
  int named = 0;
  for (const auto& [source, score] : scores) {
    if (base_name(source->old_path) != name) continue;
    ++named;
    same_name = source;
    same_name_score = score;
  }
  if (named == 1 && same_name_score >= kSameNameScore) {
    return RenameSource{same_name->old_path, same_name->old_blob};
  }
  const ChangedPath* best = nullptr;
  // One below the threshold, so that the strict comparison accepts exactly 30000. The null test in
  // the tie case matters for a score of 29999, which equals this start while nothing is held yet.
  int best_score = kRenameScore - 1;
  for (const auto& [source, score] : scores) {
    if (score > best_score ||
        (best != nullptr && score == best_score && base_name(source->old_path) == name &&
         base_name(best->old_path) != name)) {
      best = source;
      best_score = score;
    }
  }
  if (best == nullptr) return std::optional<RenameSource>();
  return RenameSource{best->old_path, best->old_blob};
}

}  // namespace notesweep::history
