/*
 * Reads commits and trees as raw bytes from the object database and parses them here, without
 * building the library's commit and tree objects. `links` takes the tree, parents and time out of
 * a commit, while `compare_paths` and `diff_trees` descend two trees side by side and stop
 * wherever the ids show a directory to be unchanged. Both get their trees from `tree`, which keeps
 * a limited number of parsed ones and hands out shared references, so that a tree in use outlives
 * its removal from the cache. Failed reads and parses are returned as errors and are not cached.
 */
#include "history/raw_objects.hpp"

#include <git2.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "history/repository_state.hpp"
#include "history/tree_handle.hpp"

namespace notesweep::history {

namespace {

// The trees kept: the walk needs a commit's few and its parents', a tree diff a level's.
constexpr std::size_t kKeptTrees = 256;

GitError corrupt(const ObjectId& id, std::string message) {
  return GitError{GitError::Kind::Corrupt, 0, std::move(message), id.hex()};
}

// The library's reading of a mode: any executable bit makes an executable file.
std::uint32_t library_mode(std::uint32_t mode) {
  // The type is tested before the executable bit for directories only. Thus 0100664 becomes
  // 0100644 and 0100744 becomes 0100755, and modes that differ only in such bits compare equal in
  // `diff`.
  if ((mode & 0170000) == 040000) return 040000;
  if ((mode & 0100) != 0) return 0100755;
  if ((mode & 0170000) == 0160000) return 0160000;
  if ((mode & 0170000) == 0120000) return 0120000;
  return 0100644;
}

// git's order of the entries of a tree: by name, a tree's as if it ended in "/".
int entry_order(const RawObjects::Entry& a, const RawObjects::Entry& b) {
  // After an equal common part the next byte decides, with "/" standing in at the end of a
  // directory's name. A file "a.c" therefore sorts before a directory "a", as "." is below "/". A
  // file "a" and a directory "a" do not compare equal, which `diff` relies on.
  const std::size_t common = std::min(a.name.size(), b.name.size());
  if (const int c = std::memcmp(a.name.data(), b.name.data(), common); c != 0) return c;
  auto next = [common](const RawObjects::Entry& e) -> unsigned char {
    return e.name.size() > common ? static_cast<unsigned char>(e.name[common])
                                  : (e.is_tree() ? '/' : '\0');
  };
  const unsigned char x = next(a);
  const unsigned char y = next(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

// Each entry is an octal mode, a space, the name, a NUL and 20 raw id bytes. The names are views
// into `bytes`, so that buffer must stay in place and unchanged as long as the entries are used.
// On false, `entries` may hold those read before the bad one.
bool parse_entries(std::string_view bytes, std::vector<RawObjects::Entry>& entries) {
  for (std::size_t at = 0; at < bytes.size();) {
    std::uint32_t mode = 0;
    std::size_t digits = 0;
    for (; at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '7'; ++at, ++digits) {
      mode = mode * 8 + static_cast<std::uint32_t>(bytes[at] - '0');
    }
    // Seven octal digits are at most 21 bits, so the mode cannot have overflowed.
    if (digits == 0 || digits > 7 || at >= bytes.size() || bytes[at] != ' ') return false;
    const std::size_t name = ++at;
    const std::size_t nul = bytes.find('\0', name);
    // An empty name is refused, as is an id cut short by the end of the data.
    if (nul == std::string_view::npos || nul == name || bytes.size() - nul - 1 < 20) return false;
    RawObjects::Entry entry{bytes.substr(name, nul - name), library_mode(mode), {}};
    std::memcpy(entry.id.bytes.data(), bytes.data() + nul + 1, 20);
    entries.push_back(entry);
    at = nul + 21;
  }
  return true;
}

// The rest of the first line that begins with `key`; null where none does.
std::string_view line_after(std::string_view text, std::string_view key) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, lf - at);
    // A line that is just the key gives an empty view that is not null, so callers test `data()`
    // to tell it from no match.
    if (line.starts_with(key)) return line.substr(key.size());
    at = lf + 1;
  }
  return {};
}

}  // namespace

// A plain scan by name, which does not depend on the entries being in order. The result points
// into this tree and lasts no longer than it does.
const RawObjects::Entry* RawObjects::Tree::find(std::string_view name) const {
  for (const Entry& entry : entries) {
    if (entry.name.size() == name.size() && entry.name == name) return &entry;
  }
  return nullptr;
}

GitResult<std::unique_ptr<RawObjects>> RawObjects::open(const Repository& repo) {
  git_odb* odb = nullptr;
  // Gives a counted reference to the database, which the destructor releases.
  const int code = LIBGIT2(git_repository_odb)(&odb, repo.state().repo);
  if (code != 0) return std::unexpected(last_error(code, repo.git_dir()));
  return std::unique_ptr<RawObjects>(new RawObjects(repo, odb));
}

RawObjects::~RawObjects() { LIBGIT2(git_odb_free)(odb_); }

// Copies an object's bytes to `out` if it has the wanted type. An object of another type is
// reported as not found, and `out` then keeps its content.
GitResult<> RawObjects::read(const ObjectId& id, int type, std::string& out) {
  git_oid oid;
  to_oid(id, oid);
  git_odb_object* object = nullptr;
  const int code = LIBGIT2(git_odb_read)(&object, odb_, &oid);
  if (code != 0) return std::unexpected(last_error(code, id.hex()));
  const bool typed = LIBGIT2(git_odb_object_type)(object) == type;
  if (typed) {
    out.assign(static_cast<const char*>(LIBGIT2(git_odb_object_data)(object)),
               LIBGIT2(git_odb_object_size)(object));
  }
  // The data belongs to the object, so the copy and the type test both come before this.
  LIBGIT2(git_odb_object_free)(object);
  if (!typed) {
    return std::unexpected(GitError{
        GitError::Kind::NotFound, 0,
        type == GIT_OBJECT_TREE ? "the object is not a tree" : "the object is not a commit",
        id.hex()});
  }
  return {};
}

GitResult<Repository::CommitLinks> RawObjects::links(const ObjectId& commit) {
  if (auto read_commit = read(commit, GIT_OBJECT_COMMIT, buffer_); !read_commit) {
    return std::unexpected(read_commit.error());
  }
  const std::string_view text = buffer_;
  Repository::CommitLinks links;
  // The commit starts with "tree ", 40 hex digits and a line feed at offset 45, so what follows
  // begins at 46. A text cut short yields fewer than 40 digits, which `from_hex` refuses.
  const auto tree =
      text.starts_with("tree ") ? ObjectId::from_hex(text.substr(5, 40)) : std::nullopt;
  if (!tree || text.size() < 46 || text[45] != '\n') {
    return std::unexpected(corrupt(commit, "the commit names no tree"));
  }
  links.tree = *tree;
  std::size_t at = 46;
  // A parent line is 7 + 40 + 1 = 48 bytes. With two parents the search for the committer starts
  // at 46 + 96 = 142.
  for (; text.substr(at).starts_with("parent "); at += 48) {
    const auto parent = ObjectId::from_hex(text.substr(at + 7, 40));
    if (!parent || text.size() < at + 48 || text[at + 47] != '\n') {
      return std::unexpected(corrupt(commit, "the commit names a parent that is no id"));
    }
    links.parents.push_back(*parent);
  }
  // The committer's time follows the last ">" of its line; a line without one is time 0,
  // as the library reads it.
  const std::string_view committer = line_after(text.substr(at), "committer ");
  if (committer.data() == nullptr) {
    return std::unexpected(corrupt(commit, "the commit has no committer"));
  }
  // The last ">" is taken because a name could hold one too.
  const std::size_t gt = committer.rfind('>');
  if (gt != std::string_view::npos) {
    std::size_t digits = committer.find_first_not_of(' ', gt + 1);
    if (digits != std::string_view::npos) {
      // Parsing stops at the first character that is not a digit: "> 1700000000 +0100" gives
      // 1700000000 and the zone is ignored. Where no number follows, `links.time` keeps its
      // initial value.
      std::from_chars(committer.data() + digits, committer.data() + committer.size(), links.time);
    }
  }
  // A shallow clone's boundary has no parents here, as git sees it.
  if (repo_.is_boundary(commit)) links.parents.clear();
  return links;
}

// Returns the parsed tree from the cache or loads it. The bytes are read straight into the shared
// `Tree` and parsed there, since the entries' names point into them and a later move of the string
// could leave them dangling.
GitResult<RawObjects::TreeRef> RawObjects::tree(const ObjectId& id) {
  if (auto at = trees_.find(id); at != trees_.end()) return at->second;
  auto tree = std::make_shared<Tree>();
  tree->id = id;
  if (auto read_tree = read(id, GIT_OBJECT_TREE, tree->bytes); !read_tree) {
    return std::unexpected(read_tree.error());
  }
  if (!parse_entries(tree->bytes, tree->entries)) {
    return std::unexpected(corrupt(id, "the tree cannot be parsed"));
  }
  // `order_` fills up first and then serves as a ring in which `next_` marks the oldest slot. The
  // 257th tree replaces slot 0 and moves `next_` to 1. A hit does not renew a tree's place, so
  // trees leave in the order they were loaded.
  if (order_.size() < kKeptTrees) {
    order_.push_back(id);
  } else {
    // The old id must leave the map before its slot is overwritten, or nothing would remember to
    // remove it.
    trees_.erase(order_[next_]);
    order_[next_] = id;
    next_ = (next_ + 1) % kKeptTrees;
  }
  return trees_.emplace(id, std::move(tree)).first->second;
}

// Tells for each path whether the new tree's object there is also the old tree's, and which file
// the old tree had. `out` runs parallel to `paths`.
GitResult<> RawObjects::compare_paths(const ObjectId& old_tree, const ObjectId& new_tree,
                                      const std::vector<std::string_view>& paths,
                                      std::vector<Repository::PathInOld>& out) {
  out.assign(paths.size(), Repository::PathInOld{});
  if (old_tree == new_tree) {
    // Equal trees are not even loaded, so `entry` stays empty: a caller cannot expect one wherever
    // `same` is true.
    for (Repository::PathInOld& path : out) path.same = true;
    return {};
  }
  auto old_ref = tree(old_tree);
  if (!old_ref) return std::unexpected(old_ref.error());
  auto new_ref = tree(new_tree);
  if (!new_ref) return std::unexpected(new_ref.error());
  return compare(old_ref->get(), **new_ref, paths, 0, 0, paths.size(), out);
}

// Paths [begin, end) below the directory of `depth` bytes, whose trees are `old_tree` (null
// where the old side has none) and `new_tree`.
GitResult<> RawObjects::compare(const Tree* old_tree, const Tree& new_tree,
                                const std::vector<std::string_view>& paths, std::size_t depth,
                                std::size_t begin, std::size_t end,
                                std::vector<Repository::PathInOld>& out) {
  // Handles neighbouring paths with the same next directory as one group. For "src/a.c", "src/b.c"
  // and "top" at depth 0, the first two share "src/" and recurse once with depth 4. Unsorted paths
  // get the same answers, with more lookups.
  for (std::size_t i = begin; i < end;) {
    const std::string_view rest = paths[i].substr(depth);
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    std::size_t group_end = i + 1;
    if (slash != std::string_view::npos) {
      const std::string_view dir = paths[i].substr(0, depth + slash + 1);
      while (group_end < end && paths[group_end].starts_with(dir)) ++group_end;
    }
    const Entry* old_entry = old_tree == nullptr ? nullptr : old_tree->find(name);
    const Entry* new_entry = new_tree.find(name);
    // Only ids are compared: a file whose mode alone changed counts as the same, and equal
    // directory ids settle the whole group below.
    const bool same =
        old_entry != nullptr && new_entry != nullptr && old_entry->id == new_entry->id;
    if (slash == std::string_view::npos) {
      out[i] = {same, std::nullopt};
      if (old_entry != nullptr && !old_entry->is_tree()) {
        out[i].entry =
            TreeEntry{paths[i], kind_of_mode(old_entry->mode), old_entry->mode, old_entry->id};
      }
    } else if (same) {
      for (std::size_t j = i; j < group_end; ++j) out[j] = {true, std::nullopt};
    } else if (new_entry == nullptr || !new_entry->is_tree()) {
      // The new side has no such directory, so these paths are not the same, and no old entry is
      // looked up for them.
      for (std::size_t j = i; j < group_end; ++j) out[j] = {};
    } else {
      // Stays null where the old side has nothing or a file there; the paths below then find no
      // old entry. Holding the references here keeps both trees alive while the recursion loads
      // others.
      TreeRef old_sub;
      if (old_entry != nullptr && old_entry->is_tree()) {
        auto found = tree(old_entry->id);
        if (!found) return std::unexpected(found.error());
        old_sub = std::move(*found);
      }
      auto new_sub = tree(new_entry->id);
      if (!new_sub) return std::unexpected(new_sub.error());
      if (auto done =
              compare(old_sub.get(), **new_sub, paths, depth + slash + 1, i, group_end, out);
          !done) {
        return done;
      }
    }
    i = group_end;
  }
  return {};
}

// Finds no renames: a moved file appears as one deleted and one added path.
GitResult<std::vector<ChangedPath>> RawObjects::diff_trees(const ObjectId& old_tree,
                                                           const ObjectId& new_tree) {
  std::vector<ChangedPath> out;
  if (old_tree == new_tree) return out;
  auto old_ref = tree(old_tree);
  if (!old_ref) return std::unexpected(old_ref.error());
  auto new_ref = tree(new_tree);
  if (!new_ref) return std::unexpected(new_ref.error());
  std::string prefix;
  if (auto done = diff(old_ref->get(), new_ref->get(), prefix, out); !done) {
    return std::unexpected(done.error());
  }
  return out;
}

// The changes below `prefix` between two trees, either of them null where that side has no
// tree there, in git's order.
GitResult<> RawObjects::diff(const Tree* old_tree, const Tree* new_tree, std::string& prefix,
                             std::vector<ChangedPath>& out) {
  // A missing side acts as an empty list, so everything on the other side comes out as added or
  // deleted.
  static const std::vector<Entry> kNone;
  const std::vector<Entry>& olds = old_tree == nullptr ? kNone : old_tree->entries;
  const std::vector<Entry>& news = new_tree == nullptr ? kNone : new_tree->entries;
  auto below = [&](const Entry* old_entry, const Entry* new_entry) -> GitResult<> {
    TreeRef sides[2];
    const Entry* entries[2] = {old_entry, new_entry};
    for (int side = 0; side < 2; ++side) {
      if (entries[side] == nullptr) continue;
      auto found = tree(entries[side]->id);
      if (!found) return std::unexpected(found.error());
      sides[side] = std::move(*found);
    }
    const std::size_t length = prefix.size();
    prefix.append((old_entry != nullptr ? old_entry : new_entry)->name).push_back('/');
    auto done = diff(sides[0].get(), sides[1].get(), prefix, out);
    // `prefix` is shared by the whole recursion, so the directory's name is taken off again, after
    // a failure too.
    prefix.resize(length);
    return done;
  };
  // Merges the two ordered lists. With old entries a, b and new entries b, c, a is taken alone as
  // deleted, b is paired, and c is taken alone as added once the old list has run out.
  for (std::size_t i = 0, j = 0; i < olds.size() || j < news.size();) {
    const int order = i == olds.size() ? 1 : j == news.size() ? -1 : entry_order(olds[i], news[j]);
    const Entry* old_entry = order <= 0 ? &olds[i++] : nullptr;
    const Entry* new_entry = order >= 0 ? &news[j++] : nullptr;
    // The mode must match too, so that a file made executable is still reported, as Modified with
    // the same blob on both sides.
    if (old_entry != nullptr && new_entry != nullptr && old_entry->id == new_entry->id &&
        old_entry->mode == new_entry->mode) {
      continue;
    }
    const Entry* either = old_entry != nullptr ? old_entry : new_entry;
    // One side can speak for both: `entry_order` never pairs a directory with a file, so a file
    // replaced by a directory is a deletion plus the additions below it.
    if (either->is_tree()) {
      if (auto done = below(old_entry, new_entry); !done) return done;
      continue;
    }
    ChangedPath change{old_entry == nullptr   ? ChangedPath::Status::Added
                       : new_entry == nullptr ? ChangedPath::Status::Deleted
                                              : ChangedPath::Status::Modified,
                       {},
                       {},
                       {},
                       {}};
    const std::string path = prefix + std::string(either->name);
    if (old_entry != nullptr) change.old_path = path, change.old_blob = old_entry->id;
    if (new_entry != nullptr) change.new_path = path, change.new_blob = new_entry->id;
    out.push_back(std::move(change));
  }
  return {};
}

}  // namespace notesweep::history
