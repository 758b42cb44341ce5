/*
 * Hands wanted lines back through the history until each reaches the commit that answers for it.
 * run() takes commits off a queue by time; process() finds where each suspect's file stood in the
 * parents, and pass_to_parent() moves on the lines a diff leaves unchanged, through add(), which
 * queues the parent. What no parent takes goes to attribute(), which writes the commit into
 * `answers_` at the line's slot. Line numbers count from 0, and an offset refers to the text of
 * the suspect holding the line, so both are rewritten when a line passes to a different text,
 * while its slot stays.
 */
#include "history/blame_walk.hpp"

#include "history/commit_log.hpp"
#include "history/renames.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace notesweep::history {

namespace {

// Where each line of `text` starts, its end last.
std::vector<std::size_t> line_starts(std::string_view text) {
  // For "a\nb" this gives 0, 2, 3: line i runs from entry i to entry i + 1, line feed included.
  // Empty text gives a lone 0, so no lines.
  std::vector<std::size_t> starts{0};
  for (std::size_t pos = 0; pos < text.size();) {
    const void* lf = std::memchr(text.data() + pos, '\n', text.size() - pos);
    pos = lf == nullptr ? text.size() : static_cast<const char*>(lf) - text.data() + 1;
    starts.push_back(pos);
  }
  if (!text.empty() && starts.size() >= 2 && starts[starts.size() - 2] == text.size()) {
    starts.pop_back();
  }
  return starts;
}

std::string_view line_of(std::string_view text, const std::vector<std::size_t>& starts,
                         std::uint32_t line) {
  if (line + 1 >= starts.size()) return {};
  return text.substr(starts[line], starts[line + 1] - starts[line]);
}

// How alike two lines are: the pairs of adjacent bytes, line feed included, that both hold.
std::size_t likeness(std::string_view a, std::string_view b) {
  // Each pair is packed into 16 bits, first byte high, and sorted so that one merge below counts
  // the matches. Repeats count as often as both sides hold them: "abab" and "ab\n" share ab once,
  // so 1. A line of a single byte has no pairs.
  auto pairs = [](std::string_view text) {
    std::vector<std::uint16_t> out;
    for (std::size_t i = 1; i < text.size(); ++i) {
      out.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(text[i - 1]) << 8 |
                                               static_cast<unsigned char>(text[i])));
    }
    std::ranges::sort(out);
    return out;
  };
  const auto left = pairs(a);
  const auto right = pairs(b);
  std::size_t common = 0;
  for (std::size_t i = 0, j = 0; i < left.size() && j < right.size();) {
    if (left[i] == right[j]) {
      ++common, ++i, ++j;
    } else if (left[i] < right[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  return common;
}

// The bytes two texts begin with alike, compared a block at a time.
std::size_t common_prefix(std::string_view a, std::string_view b) {
  const std::size_t shorter = std::min(a.size(), b.size());
  std::size_t at = 0;
  for (std::size_t block : {std::size_t{4096}, std::size_t{64}}) {
    while (at + block <= shorter && std::memcmp(a.data() + at, b.data() + at, block) == 0) {
      at += block;
    }
  }
  while (at < shorter && a[at] == b[at]) ++at;
  return at;
}

// The bytes two texts end with alike, up to `limit`.
std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t limit) {
  std::size_t at = 0;
  for (std::size_t block : {std::size_t{4096}, std::size_t{64}}) {
    while (at + block <= limit && std::memcmp(a.data() + a.size() - at - block,
                                              b.data() + b.size() - at - block, block) == 0) {
      at += block;
    }
  }
  while (at < limit && a[a.size() - 1 - at] == b[b.size() - 1 - at]) ++at;
  return at;
}

std::string_view line_at(std::string_view text, std::size_t offset) {
  const std::size_t lf = text.find('\n', offset);
  return text.substr(offset,
                     lf == std::string_view::npos ? std::string_view::npos : lf + 1 - offset);
}

// Maps the lines that lie before or after the part where the two texts differ, without a
// diff: they keep their place unless their text is one that part holds on either side, onto
// which git's diff may slide a change. False where any line needs the diff.
bool map_by_ends(std::string_view old_text, std::string_view new_text,
                 const std::vector<Pending>& lines, std::vector<Pending>& passed) {
  // The prefix is cut back to just after its last line feed, so it holds whole lines: "a\nbc" and
  // "a\nbd" agree for 3 bytes and keep 2.
  std::size_t prefix = common_prefix(old_text, new_text);
  const void* lf = prefix == 0 ? nullptr : ::memrchr(old_text.data(), '\n', prefix);
  prefix = lf == nullptr ? 0 : static_cast<const char*>(lf) - old_text.data() + 1;
  std::size_t suffix =
      common_suffix(old_text, new_text, std::min(old_text.size(), new_text.size()) - prefix);
  // The suffix must begin a line in both texts, either right at the prefix's end or after a line
  // feed; the loop below shrinks it until it does.
  auto starts_line = [&](std::string_view text) {
    const std::size_t at = text.size() - suffix;
    return at == prefix || text[at - 1] == '\n';
  };
  while (suffix > 0 && !(starts_line(old_text) && starts_line(new_text))) --suffix;
  const std::string_view old_middle = old_text.substr(prefix, old_text.size() - suffix - prefix);
  const std::string_view new_middle = new_text.substr(prefix, new_text.size() - suffix - prefix);
  // Both middles end where a line starts wherever there is a suffix to map.
  const auto line_delta =
      std::ranges::count(old_middle, '\n') - std::ranges::count(new_middle, '\n');
  const std::size_t suffix_start = new_text.size() - suffix;
  for (const Pending& pending : lines) {
    const std::string_view line = line_at(new_text, pending.offset);
    Pending mapped = pending;
    if (pending.offset >= suffix_start && suffix > 0) {
      mapped.line = static_cast<std::uint32_t>(pending.line + line_delta);
      mapped.offset = pending.offset - new_text.size() + old_text.size();
    } else if (pending.offset + line.size() > prefix) {
      return false;
    }
    // This searches bytes, not whole lines, so "x\n" is also found inside "max\n", and an empty
    // line in any middle with a line feed. A needless hit costs a diff, not a wrong answer.
    // `passed` may be partly filled on false; the caller clears it.
    if (old_middle.find(line) != std::string_view::npos ||
        new_middle.find(line) != std::string_view::npos) {
      return false;
    }
    passed.push_back(mapped);
  }
  return true;
}

}  // namespace

void find_offsets(std::string_view text, std::vector<Pending>& lines) {
  // One scan serves all lines: `line` and `offset` carry over from one to the next, which works
  // only in ascending order. A line past the end gets the size of the text.
  std::ranges::sort(lines, {}, &Pending::line);
  std::size_t line = 0;
  std::size_t offset = 0;
  for (Pending& pending : lines) {
    while (line < pending.line && offset < text.size()) {
      const void* lf = std::memchr(text.data() + offset, '\n', text.size() - offset);
      offset = lf == nullptr ? text.size() : static_cast<const char*>(lf) - text.data() + 1;
      ++line;
    }
    pending.offset = offset;
  }
}

// A path names one blob in a commit, so a suspect arriving from a second child only adds its lines
// to the one already there. They end up unsorted, and pass_to_parent sorts them.
GitResult<> BlameWalk::add(const ObjectId& commit, Suspect suspect) {
  if (suspect.lines.empty()) return {};
  auto [at, inserted] = nodes_.try_emplace(commit);
  if (inserted) {
    auto links = links_of(commit);
    if (!links) return std::unexpected(links.error());
    queue_.push({(*links)->time, commit});
  }
  for (Suspect& existing : at->second.suspects) {
    if (existing.path == suspect.path) {
      existing.lines.insert(existing.lines.end(), suspect.lines.begin(), suspect.lines.end());
      return {};
    }
  }
  at->second.suspects.push_back(std::move(suspect));
  return {};
}

GitResult<> BlameWalk::run() {
  while (!queue_.empty()) {
    const ObjectId commit = queue_.top().second;
    queue_.pop();
    // Taken out of the map before processing, so the suspects stay put while add() inserts
    // parents. Lines that reach this commit later, as when a child's clock ran behind its
    // parent's, make a fresh node and queue entry and are processed then.
    auto node = nodes_.extract(commit);
    if (node.empty()) continue;
    if (auto done = process(commit, node.mapped().suspects); !done) return done;
  }
  return {};
}

void BlameWalk::attribute(const ObjectId& commit, const Suspect& suspect) {
  for (const Pending& pending : suspect.lines) answers_[pending.slot] = commit;
}

// Looks in memory, then in the commits read ahead, then in the repository. process() holds the
// returned pointer across further calls, so `links_` must keep its elements in place as it grows.
GitResult<const Repository::CommitLinks*> BlameWalk::links_of(const ObjectId& commit) {
  auto at = links_.find(commit);
  if (at == links_.end() && read_ahead_ != nullptr) {
    read_ahead_taken_ = read_ahead_->read_into(read_ahead_taken_, links_);
    at = links_.find(commit);
  }
  if (at == links_.end()) {
    auto links = raw_.links(commit);
    if (!links) return std::unexpected(links.error());
    at = links_.emplace(commit, std::move(*links)).first;
  }
  return &at->second;
}

// Shared ownership lets the text read as a parent's old side serve as the new side when that
// parent is processed, without a second read.
GitResult<std::shared_ptr<const std::string>> BlameWalk::text_of(const ObjectId& blob) {
  auto text = std::make_shared<std::string>();
  if (auto read = repo_.read_blob(blob, *text); !read) return std::unexpected(read.error());
  return std::shared_ptr<const std::string>(std::move(text));
}

GitResult<> BlameWalk::process(const ObjectId& commit, std::vector<Suspect>& suspects) {
  auto found = links_of(commit);
  if (!found) return std::unexpected(found.error());
  const Repository::CommitLinks* links = *found;
  if (links->parents.empty()) {
    for (const Suspect& suspect : suspects) attribute(commit, suspect);
    return {};
  }
  std::vector<ObjectId> parent_trees;
  for (const ObjectId& parent : links->parents) {
    auto parent_links = links_of(parent);
    if (!parent_links) return std::unexpected(parent_links.error());
    parent_trees.push_back((*parent_links)->tree);
  }
  // Every suspect's path looked up in each parent at once, in path order.
  std::vector<std::size_t> order(suspects.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::sort(order, {},
                    [&](std::size_t i) -> const std::string& { return suspects[i].path; });
  std::vector<std::string_view> paths;
  // `path_index_` inverts `order`: for paths c, a, b the order is 1, 2, 0 and the index 2, 0, 1,
  // so suspect 0 finds its result at position 2.
  path_index_.assign(suspects.size(), 0);
  for (std::size_t i = 0; i < order.size(); ++i) {
    paths.push_back(suspects[order[i]].path);
    path_index_[order[i]] = i;
  }
  in_parents_.resize(parent_trees.size());
  // Where the first parent has every suspect's file as it is, it takes them all (as git
  // follows such a merge's first parent alone): the others are not compared.
  for (std::size_t p = 0; p < parent_trees.size(); ++p) {
    if (auto compared = raw_.compare_paths(parent_trees[p], links->tree, paths, in_parents_[p]);
        !compared) {
      return compared;
    }
    // The other parents' `in_parents_` entries may still hold an earlier commit's results. They go
    // unread because find_origins then returns at parent 0 for every suspect; a change there must
    // keep that order.
    if (p == 0 && std::ranges::all_of(in_parents_[0], &Repository::PathInOld::same)) break;
  }
  changed_.assign(parent_trees.size(), std::nullopt);
  const bool ignored = ignore_.contains(commit);
  std::vector<Origin> origins;
  for (std::size_t s = 0; s < suspects.size(); ++s) {
    Suspect& suspect = suspects[s];
    auto whole = find_origins(s, *links, parent_trees, suspect, origins);
    if (!whole) return std::unexpected(whole.error());
    if (*whole) {
      for (std::size_t i = 0; i < origins.size(); ++i) {
        if (!origins[i].found || origins[i].blob != suspect.blob) continue;
        Suspect passed{origins[i].path, suspect.blob, suspect.symlink, suspect.text,
                       std::move(suspect.lines)};
        if (auto added = add(links->parents[i], std::move(passed)); !added) return added;
        break;
      }
      continue;
    }
    // An ignored commit gets a second round, of guesses, after every parent has had its chance at
    // unchanged lines; otherwise the first parent's guess could take a line that the second holds
    // exactly.
    for (int round = 0; round < (ignored ? 2 : 1); ++round) {
      for (std::size_t i = 0; i < origins.size() && !suspect.lines.empty(); ++i) {
        if (!origins[i].found) continue;
        if (auto passed = pass_to_parent(links->parents[i], origins[i], suspect, round == 1);
            !passed) {
          return passed;
        }
      }
    }
    attribute(commit, suspect);
  }
  return {};
}

// True means an origin with the suspect's own blob was found, and the entries after it may be
// unfilled. False leaves the origins found to be diffed one by one.
GitResult<bool> BlameWalk::find_origins(std::size_t index, const Repository::CommitLinks& links,
                                        const std::vector<ObjectId>& parent_trees,
                                        const Suspect& suspect, std::vector<Origin>& origins) {
  origins.assign(parent_trees.size(), Origin{});
  for (std::size_t i = 0; i < parent_trees.size(); ++i) {
    const Repository::PathInOld& in_parent = in_parents_[i][path_index_[index]];
    Origin& origin = origins[i];
    if (in_parent.same) {
      origin = {true, suspect.path, suspect.blob, suspect.symlink};
      return true;
    }
    const auto& entry = in_parent.entry;
    // A path that was a link and is now a file (or the other way) has no origin there.
    if (entry && entry->kind != EntryKind::Submodule &&
        (entry->kind == EntryKind::Symlink) == suspect.symlink) {
      origin = {true, suspect.path, entry->id, suspect.symlink};
      if (origin.blob == suspect.blob) return true;
    }
  }
  // The path is new in a parent: a file renamed in this commit has its old name there.
  for (std::size_t i = 0; i < parent_trees.size() && !suspect.symlink; ++i) {
    if (origins[i].found) continue;
    if (!changed_[i]) {
      auto changed = raw_.diff_trees(parent_trees[i], links.tree);
      if (!changed) return std::unexpected(changed.error());
      changed_[i] = std::move(*changed);
    }
    auto source = renamed_from(repo_, parent_trees[i], *changed_[i], suspect.path, suspect.blob);
    if (!source) return std::unexpected(source.error());
    if (*source) {
      origins[i] = {true, (*source)->path, (*source)->blob, false};
      if (origins[i].blob == suspect.blob) return true;
    }
  }
  // A parent whose blob an earlier parent has already gets nothing of its own.
  for (std::size_t i = 1; i < origins.size(); ++i) {
    // With blobs X, X, Y the second parent is dropped: its diff would equal the first's and could
    // take nothing that one had left.
    for (std::size_t j = 0; j < i && origins[i].found; ++j) {
      if (origins[j].found && origins[j].blob == origins[i].blob) origins[i].found = false;
    }
  }
  return false;
}

GitResult<> BlameWalk::pass_to_parent(const ObjectId& parent, const Origin& origin,
                                      Suspect& suspect, bool guess) {
  auto old_text = text_of(origin.blob);
  if (!old_text) return std::unexpected(old_text.error());
  const std::string_view old_view = **old_text;
  const std::string_view new_view = *suspect.text;
  std::ranges::sort(suspect.lines, {}, &Pending::line);
  passed_.clear();
  // The cheap way takes every line or none, and its offsets come out ready, so find_offsets is not
  // needed.
  if (!guess && map_by_ends(old_view, new_view, suspect.lines, passed_)) {
    suspect.lines.clear();
    return add(parent, Suspect{origin.path, origin.blob, origin.symlink, *old_text, passed_});
  }
  (minimal_diff_ ? minimal_diff_lines : diff_lines)(old_view, new_view, hunks_);
  std::vector<std::size_t> old_starts;
  std::vector<std::size_t> new_starts;
  if (guess) {
    old_starts = line_starts(old_view);
    new_starts = line_starts(new_view);
  }
  kept_.clear();
  passed_.clear();
  HunkMap map(hunks_);
  for (const Pending& pending : suspect.lines) {
    std::uint32_t old_line = 0;
    const LineHunk* changed = map.follow(pending.line, old_line);
    if (changed == nullptr) {
      passed_.push_back({pending.slot, old_line, 0});
      continue;
    }
    const LineHunk& hunk = *changed;
    // A change that only adds lines offers no old line to choose from, so its lines stay with the
    // ignored commit.
    if (guess && hunk.old_count > 0) {
      // The old line of the change most like it, the first of equals; none alike at all
      // leaves the line to the ignored commit.
      std::uint32_t best = 0;
      std::size_t best_likeness = 0;
      const std::string_view line = line_of(new_view, new_starts, pending.line);
      for (std::uint32_t old = hunk.old_start; old < hunk.old_start + hunk.old_count; ++old) {
        const std::size_t score = likeness(line, line_of(old_view, old_starts, old));
        if (score > best_likeness) best_likeness = score, best = old;
      }
      const bool matched = best_likeness > 0;
      if (matched) {
        passed_.push_back({pending.slot, best, 0});
        continue;
      }
    }
    // Kept with its offset, which the next parent's map_by_ends needs.
    kept_.push_back(pending);
  }
  suspect.lines.swap(kept_);
  if (passed_.empty()) return {};
  // The passed lines carry offset 0 until here; map_by_ends relies on real ones when the parent is
  // processed in turn.
  find_offsets(old_view, passed_);
  return add(parent, Suspect{origin.path, origin.blob, origin.symlink, *old_text, passed_});
}

}  // namespace notesweep::history
