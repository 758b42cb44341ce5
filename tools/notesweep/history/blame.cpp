#include "history/blame.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "common/threads.hpp"
#include "history/blame_walk.hpp"
#include "history/repository_state.hpp"

namespace notesweep::history {

namespace {

constexpr std::string_view kNotCommittedName = "Not Committed Yet";
constexpr std::string_view kNotCommittedEmail = "not.committed.yet";
constexpr std::string_view kIgnoreRevsFile = ".git-blame-ignore-revs";

GitError file_error(std::string path, std::string message) {
  return GitError{GitError::Kind::Other, 0, std::move(message), std::move(path)};
}

bool read_whole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  out = std::move(bytes).str();
  return true;
}

// The path from the work tree's top of the file a link of the work tree leads to; empty where
// it leads out of the work tree.
std::string inside_work_tree(const Repository& repo, const std::string& path) {
  std::error_code error;
  const std::filesystem::path top = std::filesystem::canonical(repo.work_tree(), error);
  const std::filesystem::path target = std::filesystem::canonical(repo.work_tree() + path, error);
  if (error) return {};
  const std::string relative = target.lexically_relative(top).generic_string();
  if (relative.empty() || relative.starts_with("..")) return {};
  return relative;
}

// One group of files, walked on one thread: the first lines of each file as suspects of
// HEAD, or answered at once where the work tree's file differs.
struct Group {
  std::vector<std::size_t> requests;
  GitResult<> result;
};

// The suspect of HEAD for one file's lines, those the work tree changed marked not
// committed; nothing where HEAD does not hold the file (every line not committed).
GitResult<std::optional<Suspect>> head_suspect(const Repository& repo, const BlameRequest& request,
                                               std::size_t first_slot,
                                               const std::optional<ObjectId>& head_tree,
                                               std::vector<char>& uncommitted,
                                               std::vector<LineHunk>& hunks) {
  auto work = std::make_shared<std::string>();
  if (!read_whole(repo.work_tree() + request.path, *work)) {
    return std::unexpected(file_error(request.path, "cannot read the work tree's file"));
  }
  std::optional<TreeEntry> entry;
  std::string path = request.path;
  if (head_tree) {
    auto found = repo.entry_at(*head_tree, path);
    if (!found) return std::unexpected(found.error());
    // The lines read were those of a link's target: where it is a file of the work tree,
    // they are that file's.
    if (*found && (*found)->kind == EntryKind::Symlink) {
      path = inside_work_tree(repo, request.path);
      found = path.empty() ? std::optional<TreeEntry>() : repo.entry_at(*head_tree, path);
      if (!found) return std::unexpected(found.error());
    }
    if (*found && (*found)->kind != EntryKind::Submodule && (*found)->kind != EntryKind::Symlink) {
      entry = **found;
    }
  }
  Suspect suspect;
  for (std::size_t i = 0; i < request.lines.size(); ++i) {
    suspect.lines.push_back({static_cast<std::uint32_t>(first_slot + i), request.lines[i] - 1, 0});
  }
  if (!entry) {
    for (const Pending& pending : suspect.lines) uncommitted[pending.slot] = 1;
    return std::optional<Suspect>();
  }
  suspect.path = path;
  suspect.blob = entry->id;
  suspect.symlink = entry->kind == EntryKind::Symlink;
  if (Repository::hash_blob(*work) == entry->id) {
    find_offsets(*work, suspect.lines);
    suspect.text = std::move(work);
    return suspect;
  }
  // The lines the work tree changed are nobody's yet; the others are HEAD's.
  auto committed = std::make_shared<std::string>();
  if (auto read = repo.read_blob(entry->id, *committed); !read) {
    return std::unexpected(read.error());
  }
  diff_lines(*committed, *work, hunks);
  std::vector<Pending> kept;
  HunkMap map(hunks);
  for (const Pending& pending : suspect.lines) {
    std::uint32_t old_line = 0;
    if (map.follow(pending.line, old_line) != nullptr) {
      uncommitted[pending.slot] = 1;
    } else {
      kept.push_back({pending.slot, old_line, 0});
    }
  }
  suspect.lines = std::move(kept);
  find_offsets(*committed, suspect.lines);
  suspect.text = std::move(committed);
  return suspect;
}

GitResult<> blame_group(const Repository& repo, const std::vector<BlameRequest>& requests,
                        const std::vector<std::size_t>& slots_of, const Group& group,
                        const std::optional<ObjectId>& head, const IdSet& ignore,
                        std::vector<ObjectId>& answers, std::vector<char>& uncommitted,
                        const BlameOptions& options) {
  auto raw = RawObjects::open(repo);
  if (!raw) return std::unexpected(raw.error());
  BlameWalk walk(repo, **raw, ignore, answers, options.read_ahead, options.minimal_diff);
  std::optional<ObjectId> head_tree;
  if (head) {
    auto tree = repo.tree_of(*head);
    if (!tree) return std::unexpected(tree.error());
    head_tree = *tree;
  }
  std::vector<LineHunk> hunks;
  for (std::size_t index : group.requests) {
    auto suspect =
        head_suspect(repo, requests[index], slots_of[index], head_tree, uncommitted, hunks);
    if (!suspect) return std::unexpected(suspect.error());
    if (!*suspect) continue;
    if (auto added = walk.add(*head, std::move(**suspect)); !added) return added;
  }
  return walk.run();
}

struct Child {
  pid_t pid = -1;
  int fd = -1;
};

// Each group walked by a child process of its own, which sends back its slots' answers
// (or its error) through a pipe: a byte whether the slot is not committed, then the id.
std::vector<Child> fork_walks(std::vector<Group>& groups,
                              const std::vector<std::vector<std::size_t>>& slots,
                              const std::function<GitResult<>(Group&)>& walk,
                              const std::vector<ObjectId>& answers,
                              const std::vector<char>& uncommitted) {
  std::vector<Child> children;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    int fds[2];
    if (::pipe(fds) != 0) break;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      const GitResult<> result = walk(groups[g]);
      std::string out(1, result ? '\0' : '\1');
      if (result) {
        for (std::size_t slot : slots[g]) {
          out.push_back(uncommitted[slot]);
          out.append(reinterpret_cast<const char*>(answers[slot].bytes.data()), 20);
        }
      } else {
        out.push_back(static_cast<char>(result.error().kind));
        out.append(result.error().subject).push_back('\0');
        out.append(result.error().message);
      }
      for (std::size_t at = 0; at < out.size();) {
        const ssize_t n = ::write(fds[1], out.data() + at, out.size() - at);
        if (n <= 0) ::_exit(1);
        at += static_cast<std::size_t>(n);
      }
      ::_exit(0);
    }
    ::close(fds[1]);
    if (pid < 0) {
      ::close(fds[0]);
      break;
    }
    children.push_back({pid, fds[0]});
  }
  return children;
}

// Every child's answer read to its end, `while_walking` stepped whenever none has more to
// say, until it has nothing more to do.
void gather(std::vector<Child>& children, std::vector<std::string>& in,
            const std::function<bool()>& while_walking) {
  bool more = static_cast<bool>(while_walking);
  std::vector<pollfd> ready;
  std::vector<std::size_t> of;
  for (;;) {
    ready.clear();
    of.clear();
    for (std::size_t c = 0; c < children.size(); ++c) {
      if (children[c].fd < 0) continue;
      ready.push_back({children[c].fd, POLLIN, 0});
      of.push_back(c);
    }
    if (ready.empty()) return;
    const int n = ::poll(ready.data(), ready.size(), more ? 0 : -1);
    if (n == 0) {
      more = while_walking();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    for (std::size_t i = 0; i < ready.size(); ++i) {
      if (n > 0 && ready[i].revents == 0) continue;
      Child& child = children[of[i]];
      char buffer[65536];
      const ssize_t got = ::read(child.fd, buffer, sizeof buffer);
      if (got > 0) {
        in[of[i]].append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      ::close(child.fd);
      child.fd = -1;
      ::waitpid(child.pid, nullptr, 0);
    }
  }
}

GitResult<> walk_in_processes(std::vector<Group>& groups,
                              const std::vector<std::vector<std::size_t>>& slots,
                              const std::function<GitResult<>(Group&)>& walk,
                              const std::function<bool()>& while_walking,
                              std::vector<ObjectId>& answers, std::vector<char>& uncommitted) {
  std::vector<Child> children = fork_walks(groups, slots, walk, answers, uncommitted);
  std::vector<std::string> in(children.size());
  gather(children, in, while_walking);
  GitResult<> result;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::string_view answer = g < in.size() ? std::string_view(in[g]) : std::string_view();
    if (answer.size() == 1 + 21 * slots[g].size() && answer[0] == '\0') {
      for (std::size_t i = 0; i < slots[g].size(); ++i) {
        uncommitted[slots[g][i]] = answer[1 + 21 * i];
        std::memcpy(answers[slots[g][i]].bytes.data(), answer.data() + 2 + 21 * i, 20);
      }
    } else if (answer.size() > 2 && answer[0] == '\1' && result) {
      const std::size_t nul = answer.find('\0', 2);
      result = std::unexpected(GitError{static_cast<GitError::Kind>(answer[1]), 0,
                                        std::string(answer.substr(nul + 1)),
                                        std::string(answer.substr(2, nul - 2))});
    } else if (result) {
      // A child that could not start or did not finish: its share on this process.
      if (auto walked = walk(groups[g]); !walked) result = walked;
    }
  }
  return result;
}

// The files dealt to the groups largest first, each to the group with the fewest bytes yet:
// a long file has more history to walk, and the walks end with the longest share.
void share_files(const Repository& repo, const std::vector<BlameRequest>& requests,
                 std::vector<Group>& groups) {
  std::vector<std::pair<std::uintmax_t, std::size_t>> sizes;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    std::error_code error;
    const std::uintmax_t size =
        std::filesystem::file_size(repo.work_tree() + requests[i].path, error);
    sizes.emplace_back(error ? 0 : size, i);
  }
  std::ranges::stable_sort(sizes, std::greater<>{}, &std::pair<std::uintmax_t, std::size_t>::first);
  std::vector<std::uintmax_t> load(groups.size(), 0);
  for (const auto& [size, index] : sizes) {
    const auto least = std::ranges::min_element(load) - load.begin();
    groups[static_cast<std::size_t>(least)].requests.push_back(index);
    load[static_cast<std::size_t>(least)] += size + 1;
  }
}

// The number of commits from HEAD to the shallow boundary along first parents.
unsigned depth_from(const Repository& repo, ObjectId commit) {
  unsigned depth = 1;
  for (;;) {
    auto parents = repo.parents(commit);
    if (!parents || parents->empty()) return depth;
    commit = parents->front();
    ++depth;
  }
}

// The answers of the walks as commits with their authors, each once, and each line's index.
GitResult<BlameResult> assemble(const Repository& repo, const std::vector<BlameRequest>& requests,
                                const std::vector<std::size_t>& slots_of,
                                const std::vector<ObjectId>& answers,
                                const std::vector<char>& uncommitted,
                                const std::optional<ObjectId>& head, const BlameOptions& options) {
  BlameResult result;
  std::map<ObjectId, std::uint32_t> index_of;
  for (std::size_t r = 0; r < requests.size(); ++r) {
    std::vector<std::uint32_t>& lines = result.lines.emplace_back();
    std::optional<std::uint32_t> not_committed;
    for (std::size_t i = 0; i < requests[r].lines.size(); ++i) {
      const std::size_t slot = slots_of[r] + i;
      if (uncommitted[slot]) {
        if (!not_committed) {
          not_committed = static_cast<std::uint32_t>(result.commits.size());
          const std::string& path = requests[r].path;
          result.commits.push_back(
              {ObjectId{},
               Signature{std::string(kNotCommittedName), std::string(kNotCommittedEmail),
                         options.now, options.now_offset_minutes},
               "Version of " + path + " from " + path, false});
        }
        lines.push_back(*not_committed);
        continue;
      }
      auto [at, inserted] =
          index_of.try_emplace(answers[slot], static_cast<std::uint32_t>(result.commits.size()));
      if (inserted) {
        auto author = repo.author(answers[slot]);
        if (!author) return std::unexpected(author.error());
        auto summary = repo.summary(answers[slot]);
        if (!summary) return std::unexpected(summary.error());
        const bool boundary = repo.is_boundary(answers[slot]);
        result.commits.push_back(
            {answers[slot], std::move(*author), std::move(*summary), boundary});
        if (boundary && head && result.shallow_depth == 0) {
          result.shallow_depth = depth_from(repo, *head);
        }
      }
      lines.push_back(at->second);
    }
  }
  return result;
}

}  // namespace

GitResult<BlameResult> blame_lines(const Repository& repo,
                                   const std::vector<BlameRequest>& requests,
                                   const BlameOptions& options) {
  std::vector<std::size_t> slots_of;
  std::size_t slots = 0;
  for (const BlameRequest& request : requests) {
    slots_of.push_back(slots);
    slots += request.lines.size();
  }
  std::optional<ObjectId> head;
  if (auto resolved = repo.resolve("HEAD")) {
    head = *resolved;
  } else if (resolved.error().kind != GitError::Kind::NotFound) {
    return std::unexpected(resolved.error());
  }
  const IdSet ignore(options.ignore.begin(), options.ignore.end());
  // The walk meets each tree and commit about twice in a row, and keeps the commits it needs:
  // the library's cache would hold half again the memory for a few per cent of time.
  const ObjectCacheLimit cache(0);
  std::vector<ObjectId> answers(slots);
  std::vector<char> uncommitted(slots, 0);

  // Files are independent: each thread walks the history for a share of them.
  const std::size_t threads =
      std::max<std::size_t>(1, std::min<std::size_t>(options.threads, requests.size()));
  std::vector<Group> groups(threads);
  share_files(repo, requests, groups);
  auto run_group = [&](Group& group, const Repository& handle) {
    group.result =
        blame_group(handle, requests, slots_of, group, head, ignore, answers, uncommitted, options);
  };
  if (threads == 1) {
    run_group(groups[0], repo);
  } else if (options.processes) {
    std::vector<std::vector<std::size_t>> slots(threads);
    for (std::size_t t = 0; t < threads; ++t) {
      for (std::size_t r : groups[t].requests) {
        for (std::size_t i = 0; i < requests[r].lines.size(); ++i)
          slots[t].push_back(slots_of[r] + i);
      }
    }
    auto walked = walk_in_processes(
        groups, slots,
        // A forked child is alone in its process, and no thread of its parent was in the
        // library at the fork: the handle, its packs open and mapped, serves it as it is.
        [&](Group& group) -> GitResult<> {
          run_group(group, repo);
          return group.result;
        },
        options.while_walking, answers, uncommitted);
    if (!walked) return std::unexpected(walked.error());
  } else {
    // A share a thread, each on a handle of its own; the threads that start take them all.
    std::atomic<std::size_t> next{0};
    common::run_beside(threads, [&] {
      for (std::size_t t; (t = next.fetch_add(1)) < threads;) {
        auto handle = repo.reopen();
        if (!handle) {
          groups[t].result = std::unexpected(handle.error());
          continue;
        }
        run_group(groups[t], *handle);
      }
    });
  }
  for (const Group& group : groups) {
    if (!group.result) return std::unexpected(group.result.error());
  }

  return assemble(repo, requests, slots_of, answers, uncommitted, head, options);
}

GitResult<std::vector<ObjectId>> ignored_revisions(const Repository& repo) {
  auto values = repo.config_values("blame.ignoreRevsFile");
  if (!values) return std::unexpected(values.error());
  std::vector<std::string> files;
  for (const std::string& value : *values) {
    // An empty value forgets the files named before it.
    if (value.empty()) {
      files.clear();
    } else if (value.starts_with("~/")) {
      const char* home = std::getenv("HOME");
      files.push_back(std::string(home == nullptr ? "" : home) + value.substr(1));
    } else {
      files.push_back(value.starts_with('/') ? value : repo.work_tree() + value);
    }
  }
  bool required = true;
  if (values->empty()) {
    files.push_back(repo.work_tree() + std::string(kIgnoreRevsFile));
    required = false;
  }
  std::vector<ObjectId> ids;
  for (const std::string& file : files) {
    std::string text;
    if (!read_whole(file, text)) {
      if (!required) continue;
      return std::unexpected(file_error(file, "cannot open the list of revisions to ignore"));
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      line = line.substr(0, line.find('#'));
      const auto first = line.find_first_not_of(" \t\r");
      if (first == std::string::npos) continue;
      line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
      auto id = ObjectId::from_hex(line);
      if (!id) return std::unexpected(file_error(file, "invalid object name: " + line));
      ids.push_back(*id);
    }
  }
  return ids;
}

}  // namespace notesweep::history
