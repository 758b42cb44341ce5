// Commits: parents, authors after the .mailmap, summaries, the walk newest first.

#include <git2.h>

#include <queue>
#include <unordered_set>

#include "history/commit_graph.hpp"
#include "history/repository.hpp"
#include "history/repository_state.hpp"

namespace notesweep::history {

namespace {

// A commit owned for the length of a call.
struct CommitHandle {
  git_commit* commit = nullptr;
  ~CommitHandle() { LIBGIT2(git_commit_free)(commit); }
};

GitResult<> lookup_commit(git_repository* repo, const ObjectId& id, CommitHandle& handle) {
  git_oid oid;
  to_oid(id, oid);
  const int code = LIBGIT2(git_commit_lookup)(&handle.commit, repo, &oid);
  if (code != 0) return std::unexpected(last_error(code, id.hex()));
  return {};
}

}  // namespace

GitResult<std::vector<ObjectId>> Repository::parents(const ObjectId& commit) const {
  CommitHandle handle;
  if (auto found = lookup_commit(state_->repo, commit, handle); !found) {
    return std::unexpected(found.error());
  }
  std::vector<ObjectId> ids;
  // A shallow clone's boundary has no parents here, as git sees it.
  if (is_boundary(commit)) return ids;
  const unsigned count = LIBGIT2(git_commit_parentcount)(handle.commit);
  ids.reserve(count);
  for (unsigned i = 0; i < count; ++i)
    ids.push_back(to_id(*LIBGIT2(git_commit_parent_id)(handle.commit, i)));
  return ids;
}

GitResult<std::int64_t> Repository::commit_time(const ObjectId& commit) const {
  CommitHandle handle;
  if (auto found = lookup_commit(state_->repo, commit, handle); !found) {
    return std::unexpected(found.error());
  }
  return static_cast<std::int64_t>(LIBGIT2(git_commit_time)(handle.commit));
}

GitResult<Signature> Repository::author(const ObjectId& commit) const {
  CommitHandle handle;
  if (auto found = lookup_commit(state_->repo, commit, handle); !found) {
    return std::unexpected(found.error());
  }
  if (!state_->mailmap_read) {
    // A .mailmap that cannot be read maps nobody, as with git.
    if (LIBGIT2(git_mailmap_from_repository)(&state_->mailmap, state_->repo) != 0)
      state_->mailmap = nullptr;
    state_->mailmap_read = true;
  }
  git_signature* signature = nullptr;
  const int code =
      LIBGIT2(git_commit_author_with_mailmap)(&signature, handle.commit, state_->mailmap);
  if (code != 0) return std::unexpected(last_error(code, commit.hex()));
  Signature author{signature->name, signature->email, signature->when.time, signature->when.offset};
  LIBGIT2(git_signature_free)(signature);
  return author;
}

GitResult<std::string> Repository::summary(const ObjectId& commit) const {
  CommitHandle handle;
  if (auto found = lookup_commit(state_->repo, commit, handle); !found) {
    return std::unexpected(found.error());
  }
  const char* text = LIBGIT2(git_commit_summary)(handle.commit);
  return std::string(text == nullptr ? "" : text);
}

namespace {

// The root of the first-parent line from `place`; nothing where the graph is not whole.
std::optional<ObjectId> graph_root(const CommitGraph& graph, std::uint32_t place) {
  // A line longer than the graph holds commits has a loop: not a graph git wrote.
  for (std::uint32_t steps = 0; steps <= graph.size(); ++steps) {
    std::optional<std::uint32_t> parent;
    if (!graph.first_parent(place, parent)) return std::nullopt;
    if (!parent) return graph.id_at(place);
    place = *parent;
  }
  return std::nullopt;
}

}  // namespace

GitResult<std::optional<ObjectId>> Repository::first_parent_root(const ObjectId& start) const {
  // A shallow clone's graph may know parents the clone lacks: git reads none there either.
  std::optional<CommitGraph> graph;
  if (!shallow()) {
    const char* common = LIBGIT2(git_repository_commondir)(state_->repo);
    std::string objects = common == nullptr ? git_dir() : common;
    if (!objects.ends_with('/')) objects.push_back('/');
    graph = CommitGraph::open(objects + "objects/");
  }
  for (ObjectId at = start;;) {
    if (is_boundary(at)) return std::nullopt;
    if (auto place = graph ? graph->find(at) : std::nullopt) {
      if (auto root = graph_root(*graph, *place)) return root;
      graph.reset();  // the library's reads from here
    }
    auto ids = parents(at);
    if (!ids) return std::unexpected(ids.error());
    if (ids->empty()) return at;
    at = ids->front();
  }
}

GitResult<> Repository::walk(const ObjectId& start,
                             const std::function<bool(const ObjectId&)>& visit) const {
  // A walk of our own rather than the library's: its walk of this version reads the parents
  // a shallow clone does not have.
  struct Queued {
    std::int64_t time;
    ObjectId id;
    bool operator<(const Queued& other) const {
      return time != other.time ? time < other.time : id > other.id;
    }
  };
  std::priority_queue<Queued> queue;
  std::unordered_set<ObjectId, ObjectIdHash> seen;
  auto push = [&](const ObjectId& id) -> GitResult<> {
    if (!seen.insert(id).second) return {};
    auto time = commit_time(id);
    if (!time) return std::unexpected(time.error());
    queue.push({*time, id});
    return {};
  };
  if (auto pushed = push(start); !pushed) return pushed;
  while (!queue.empty()) {
    const ObjectId id = queue.top().id;
    queue.pop();
    if (!visit(id)) break;
    auto ids = parents(id);
    if (!ids) return std::unexpected(ids.error());
    for (const ObjectId& parent : *ids) {
      if (auto pushed = push(parent); !pushed) return pushed;
    }
  }
  return {};
}

}  // namespace notesweep::history
