#include "history/blame_walk.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace notesweep::history {

namespace {

// Where each line of `text` starts, its end last.
std::vector<std::size_t> line_starts(std::string_view text) {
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

}  // namespace

GitResult<> BlameWalk::add(const ObjectId& commit, Suspect suspect) {
  if (suspect.lines.empty()) return {};
  auto [at, inserted] = nodes_.try_emplace(commit);
  if (inserted) {
    auto time = repo_.commit_time(commit);
    if (!time) return std::unexpected(time.error());
    queue_.push({*time, commit});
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
    auto node = nodes_.extract(commit);
    if (node.empty()) continue;
    if (auto done = process(commit, node.mapped().suspects); !done) return done;
  }
  return {};
}

void BlameWalk::attribute(const ObjectId& commit, const Suspect& suspect) {
  for (const Pending& pending : suspect.lines) answers_[pending.slot] = commit;
}

GitResult<std::shared_ptr<const std::string>> BlameWalk::text_of(const ObjectId& blob) {
  auto text = std::make_shared<std::string>();
  if (auto read = repo_.read_blob(blob, *text); !read) return std::unexpected(read.error());
  return std::shared_ptr<const std::string>(std::move(text));
}

GitResult<> BlameWalk::process(const ObjectId& commit, std::vector<Suspect>& suspects) {
  auto parents = repo_.parents(commit);
  if (!parents) return std::unexpected(parents.error());
  if (parents->empty()) {
    for (const Suspect& suspect : suspects) attribute(commit, suspect);
    return {};
  }
  auto tree = repo_.tree_of(commit);
  if (!tree) return std::unexpected(tree.error());
  std::vector<ObjectId> parent_trees;
  for (const ObjectId& parent : *parents) {
    auto parent_tree = repo_.tree_of(parent);
    if (!parent_tree) return std::unexpected(parent_tree.error());
    parent_trees.push_back(*parent_tree);
  }
  const bool ignored = ignore_.contains(commit);
  std::vector<Origin> origins;
  for (Suspect& suspect : suspects) {
    if (auto found = find_origins(commit, *tree, *parents, parent_trees, suspect, origins);
        !found) {
      return found;
    }
    // A parent with the same blob takes every line.
    bool whole = false;
    for (std::size_t i = 0; i < origins.size() && !whole; ++i) {
      if (origins[i].found && origins[i].blob == suspect.blob) {
        whole = true;
        Suspect passed{origins[i].path, suspect.blob, suspect.symlink, suspect.text,
                       std::move(suspect.lines)};
        if (auto added = add((*parents)[i], std::move(passed)); !added) return added;
      }
    }
    if (whole) continue;
    for (int round = 0; round < (ignored ? 2 : 1); ++round) {
      for (std::size_t i = 0; i < origins.size() && !suspect.lines.empty(); ++i) {
        if (!origins[i].found) continue;
        if (auto passed = pass_to_parent((*parents)[i], origins[i], suspect, round == 1); !passed) {
          return passed;
        }
      }
    }
    attribute(commit, suspect);
  }
  return {};
}

GitResult<> BlameWalk::find_origins(const ObjectId& commit, const ObjectId& tree,
                                    const std::vector<ObjectId>& parents,
                                    const std::vector<ObjectId>& parent_trees,
                                    const Suspect& suspect, std::vector<Origin>& origins) {
  origins.assign(parents.size(), Origin{});
  for (std::size_t i = 0; i < parents.size(); ++i) {
    Origin& origin = origins[i];
    if (parent_trees[i] == tree) {
      origin = {true, suspect.path, suspect.blob, suspect.symlink};
      return {};
    }
    auto entry = repo_.entry_at(parent_trees[i], suspect.path);
    if (!entry) return std::unexpected(entry.error());
    // A path that was a link and is now a file (or the other way) has no origin there.
    if (*entry && (*entry)->kind != EntryKind::Submodule &&
        ((*entry)->kind == EntryKind::Symlink) == suspect.symlink) {
      origin = {true, suspect.path, (*entry)->id, suspect.symlink};
      if (origin.blob == suspect.blob) return {};
    }
  }
  // The path is new in a parent: a file renamed in this commit has its old name there.
  for (std::size_t i = 0; i < parents.size(); ++i) {
    if (origins[i].found) continue;
    auto changed = repo_.diff_trees(parent_trees[i], tree, true);
    if (!changed) return std::unexpected(changed.error());
    for (const ChangedPath& path : *changed) {
      if (path.status == ChangedPath::Status::Renamed && path.new_path == suspect.path) {
        origins[i] = {true, path.old_path, path.old_blob, suspect.symlink};
        break;
      }
    }
  }
  // A parent whose blob an earlier parent has already gets nothing of its own.
  for (std::size_t i = 1; i < origins.size(); ++i) {
    for (std::size_t j = 0; j < i && origins[i].found; ++j) {
      if (origins[j].found && origins[j].blob == origins[i].blob) origins[i].found = false;
    }
  }
  (void)commit;
  return {};
}

GitResult<> BlameWalk::pass_to_parent(const ObjectId& parent, const Origin& origin,
                                      Suspect& suspect, bool guess) {
  auto old_text = text_of(origin.blob);
  if (!old_text) return std::unexpected(old_text.error());
  const std::string_view old_view = **old_text;
  const std::string_view new_view = *suspect.text;
  diff_lines(old_view, new_view, hunks_);
  std::ranges::sort(suspect.lines, {}, &Pending::line);
  std::vector<std::size_t> old_starts;
  std::vector<std::size_t> new_starts;
  if (guess) {
    old_starts = line_starts(old_view);
    new_starts = line_starts(new_view);
  }
  kept_.clear();
  passed_.clear();
  std::size_t h = 0;
  std::int64_t offset = 0;
  for (const Pending& pending : suspect.lines) {
    while (h < hunks_.size() && hunks_[h].new_start + hunks_[h].new_count <= pending.line) {
      offset += static_cast<std::int64_t>(hunks_[h].old_count) - hunks_[h].new_count;
      ++h;
    }
    const bool changed = h < hunks_.size() && pending.line >= hunks_[h].new_start;
    if (!changed) {
      passed_.push_back({pending.slot, static_cast<std::uint32_t>(pending.line + offset)});
      continue;
    }
    const LineHunk& hunk = hunks_[h];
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
        passed_.push_back({pending.slot, best});
        continue;
      }
    }
    kept_.push_back(pending);
  }
  suspect.lines.swap(kept_);
  if (passed_.empty()) return {};
  return add(parent, Suspect{origin.path, origin.blob, origin.symlink, *old_text, passed_});
}

}  // namespace notesweep::history
