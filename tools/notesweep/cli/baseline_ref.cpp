#include "cli/baseline_ref.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <future>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/text_utf8.hpp"
#include "common/threads.hpp"
#include "history/repository.hpp"
#include "history/work_tree_blobs.hpp"
#include "ignore/git_rules.hpp"
#include "ignore/ignore_rules.hpp"
#include "ignore/repository.hpp"
#include "report/classifier.hpp"
#include "scan/file_markers.hpp"

namespace notesweep {

namespace {

using history::GitError;

bool is_hex(std::string_view text) {
  return text.size() >= 4 && text.size() <= 40 && std::ranges::all_of(text, [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c));
         });
}

// The command that brings `spec` into a clone that lacks it; empty where no fetch would.
std::string fetch_hint(const history::Repository& repo, const std::string& spec) {
  const std::size_t slash = spec.find('/');
  if (slash != std::string::npos && slash > 0 && slash + 1 < spec.size()) {
    return "git fetch --depth=1 " + spec.substr(0, slash) + " " + spec.substr(slash + 1);
  }
  if (is_hex(spec)) return "git fetch --depth=1 origin " + spec;
  if (!repo.shallow()) return {};
  if (spec.starts_with("HEAD~") || spec.starts_with("HEAD^")) {
    const std::string steps = spec.substr(5);
    return "git fetch --deepen=" + (steps.empty() ? std::string("1") : steps);
  }
  return "git fetch --depth=1 origin " + spec;
}

// The rules of the commit's tree that decide which of its files a run reads: the walk's own,
// --exclude at each PATH, and with --gitignore the tree's .gitignore files and, as the walk
// takes them, the work tree's info/exclude and core.excludesFile, which no revision holds.
class TreeRules {
 public:
  TreeRules(const ScanOptions& scan, const FileMarkers* markers, const std::string& top)
      : markers_(markers),
        gitignore_(scan.gitignore),
        ignore_case_(scan.ignore_case),
        excludes_(scan.ignore_case) {
    for (const std::string& line : scan.excludes) excludes_.add_line(line);
    if (gitignore_ && !top.empty()) {
      // Rules that cannot be had leave the files to the .gitignore files, as in the walk.
      if (auto git = git_rules_for(top, GitEnvironment::of_process()); git && *git) {
        work_tree_ = std::move((*git)->tree);
      }
    }
  }

  void add_gitignore(const std::string& dir, std::string_view text) {
    auto [at, added] = gitignores_.try_emplace(dir, ignore_case_);
    at->second.add_file(text);
  }

  // The type the run reads `path` (from the top) as, below the PATH `root` (from the top,
  // "." for the whole tree); none for a file it passes over.
  std::optional<std::uint8_t> reads(const std::string& path, const std::string& root) const {
    if (path == root) {
      return markers_ != nullptr ? markers_->type_of_named(path) : kNoFileType;
    }
    const std::size_t skip = root == kWholeTree ? 0 : root.size() + 1;
    const std::string_view below = std::string_view(path).substr(skip);
    std::size_t depth = 0;
    for (std::size_t start = 0, slash; (slash = below.find('/', start)) != std::string_view::npos;
         start = slash + 1) {
      if (!FileMarkers::enters(markers_, below.substr(start, slash - start), ++depth)) {
        return std::nullopt;
      }
      if (ignored(std::string_view(path).substr(0, skip + slash), below.substr(0, slash), true)) {
        return std::nullopt;
      }
    }
    if (!FileMarkers::reads(markers_, below, depth + 1)) return std::nullopt;
    if (ignored(path, below, false)) return std::nullopt;
    return FileMarkers::type_of(markers_, below.substr(below.rfind('/') + 1));
  }

 private:
  // --exclude first, then the .gitignore files from the nearest up: the first that decides.
  bool ignored(std::string_view path, std::string_view below, bool directory) const {
    if (auto decided = excludes_.decide(below, directory)) return *decided;
    if (!gitignore_) return false;
    for (std::size_t end = path.size();;) {
      end = end == 0 ? std::string_view::npos : path.rfind('/', end - 1);
      const std::string dir =
          end == std::string_view::npos ? std::string() : std::string(path.substr(0, end + 1));
      if (auto at = gitignores_.find(dir); at != gitignores_.end()) {
        if (auto decided = at->second.decide(path.substr(dir.size()), directory)) return *decided;
      }
      if (end == std::string_view::npos) break;
    }
    if (work_tree_ == nullptr) return false;
    if (auto decided = work_tree_->info_exclude.decide(path, directory)) return *decided;
    return work_tree_->excludes_file.decide(path, directory).value_or(false);
  }

  const FileMarkers* markers_;
  bool gitignore_;
  bool ignore_case_ = false;
  IgnoreList excludes_;
  std::map<std::string, IgnoreList> gitignores_;  // by directory, "" for the top
  std::shared_ptr<const WorkTreeRules> work_tree_;
};

// The markers of one blob, as the walk would find them in the file.
void scan_blob(std::string_view text, const std::string& path, const FileMarkers* markers,
               std::uint8_t type, Records& out) {
  const Records::Mark before = out.mark();
  out.begin_file(path);
  if (markers != nullptr && markers->typed()) {
    markers->scan_typed(text, path, type, out);
  } else if (markers != nullptr) {
    scan_text(text, markers->sieve_for(type), out);
  } else {
    scan_text(text, out);
  }
  if (out.size() > before.records && !common::is_valid_utf8(text)) out.drop_from(before);
}

// The files git finds renamed between the commit's tree and HEAD's, old path to new.
std::vector<std::pair<std::string, std::string>> renamed_to_head(const history::Repository& repo,
                                                                 const history::ObjectId& tree) {
  std::vector<std::pair<std::string, std::string>> renamed;
  auto head = repo.resolve("HEAD");
  if (!head) return renamed;
  auto head_tree = repo.tree_of(*head);
  if (!head_tree || *head_tree == tree) return renamed;
  auto changed = repo.diff_trees(tree, *head_tree, true);
  if (!changed) return renamed;
  for (const history::ChangedPath& path : *changed) {
    if (path.status == history::ChangedPath::Status::Renamed) {
      renamed.emplace_back(path.old_path, path.new_path);
    }
  }
  return renamed;
}

// The regular files of the tree, and its .gitignore files apart.
struct TreeFiles {
  struct Entry {
    std::string path;
    history::ObjectId blob;
  };
  std::vector<Entry> files;
  std::vector<Entry> ignore_files;
};

history::GitResult<TreeFiles> tree_files(const history::Repository& repo,
                                         const history::WorkTreeBlobs& work_tree,
                                         const history::ObjectId& tree) {
  TreeFiles out;
  auto listed = work_tree.list_tree(repo, tree, [&](const history::TreeEntry& entry) {
    if (entry.kind != history::EntryKind::File && entry.kind != history::EntryKind::Executable) {
      return;
    }
    const bool ignore_file = entry.path == ".gitignore" || entry.path.ends_with("/.gitignore");
    (ignore_file ? out.ignore_files : out.files).push_back({std::string(entry.path), entry.id});
  });
  if (!listed) return std::unexpected(listed.error());
  return out;
}

// A file of the revision the run reads, with the type it reads it as.
// What a run of the tree's files gave: those the run reads that the work tree holds as
// they are, the markers of the others at the revision, or the error that stopped it.
struct Chunk {
  std::vector<const std::string*> same;
  Records found;
  std::optional<GitError> error;
};

// What every chunk reads.
struct ChunkInput {
  const std::vector<TreeFiles::Entry>& files;
  const TreeRules& rules;
  const std::vector<std::string>& roots;  // the run's PATHs from the top
  const FileMarkers* table;
  const history::WorkTreeBlobs& work_tree;
  // By index entry, where decided as the index was read: the type, or kNotRead.
  const std::vector<std::int16_t>* entry_types;
};

constexpr std::int16_t kNotRead = -1;

// Files compared and scanned by one thread at a time, each its own handle on the repository.
constexpr std::size_t kChunkFiles = 64;

// The type the run reads `path` as below one of its PATHs; none for a file it passes over.
std::optional<std::uint8_t> read_as(const TreeRules& rules, const std::vector<std::string>& roots,
                                    const std::string& path) {
  for (const std::string& root : roots) {
    if (!path_within(path, root)) continue;
    if (auto type = rules.reads(path, root)) return type;
  }
  return std::nullopt;
}

void run_chunks(const history::Repository& repo, const ChunkInput& input,
                std::vector<Chunk>& chunks, std::atomic<std::size_t>& next) {
  // Opened at the first blob this thread reads: with few files changed, most never do.
  std::optional<history::GitResult<history::Repository>> own;
  std::string buffer;
  std::string file_bytes;
  for (std::size_t at; (at = next.fetch_add(1, std::memory_order_relaxed)) < chunks.size();) {
    Chunk& chunk = chunks[at];
    const std::size_t end = std::min(input.files.size(), (at + 1) * kChunkFiles);
    for (std::size_t i = at * kChunkFiles; i < end && !chunk.error; ++i) {
      const TreeFiles::Entry& file = input.files[i];
      const std::optional<std::size_t> entry = input.work_tree.entry_of(file.path);
      std::optional<std::uint8_t> type;
      if (entry && input.entry_types != nullptr) {
        if (const std::int16_t decided = (*input.entry_types)[*entry]; decided != kNotRead) {
          type = static_cast<std::uint8_t>(decided);
        }
      } else {
        type = read_as(input.rules, input.roots, file.path);
      }
      if (!type) continue;
      const history::WorkTreeBlobs::Status status =
          entry ? input.work_tree.status_of_entry(*entry) : input.work_tree.status_of(file.path);
      if (status.cached == file.blob) {
        chunk.same.push_back(&file.path);
        continue;
      }
      if (!own) own = repo.reopen();
      if (!*own) {
        chunk.error = own->error();
      } else if (auto read = (*own)->read_blob(file.blob, buffer); !read) {
        // A blob this clone lacks needs no reading where the file holds it.
        if (!status.cached && input.work_tree.blob_of(file.path, file_bytes) == file.blob) {
          chunk.same.push_back(&file.path);
        } else {
          chunk.error = read.error();
        }
      } else if (!status.cached && status.regular && status.size == buffer.size() &&
                 input.work_tree.holds(file.path, buffer, file_bytes)) {
        // The same bytes: compared, not hashed; a file of another size is not read at all.
        chunk.same.push_back(&file.path);
      } else {
        scan_blob(buffer, file.path, input.table, *type, chunk.found);
      }
    }
  }
}

// The tree's files in chunks, in their order, on up to `threads` threads; on this one where
// no other can be had.
std::vector<Chunk> compare_files(const history::Repository& repo, const ChunkInput& input,
                                 std::size_t threads) {
  std::vector<Chunk> chunks((input.files.size() + kChunkFiles - 1) / kChunkFiles);
  std::atomic<std::size_t> next{0};
  common::run_beside(std::min(threads, chunks.size()),
                     [&] { run_chunks(repo, input, chunks, next); });
  return chunks;
}

// The commit `spec` names in `repo`; else why not, and what to fetch.
std::expected<history::ObjectId, std::string> resolve_in(const history::Repository& repo,
                                                         const std::string& spec) {
  auto commit = repo.resolve(spec);
  if (commit) return *commit;
  const std::string hint = fetch_hint(repo, spec);
  std::string reason = "names no commit of ";
  reason.append(repo.shallow() ? "this shallow clone" : "this repository");
  if (!hint.empty()) reason.append("; fetch it first: ").append(hint);
  return std::unexpected(std::move(reason));
}

// What the baseline is made with, freed apart from the run once it is made.
struct RefWork {
  std::optional<history::Repository> repo;
  std::optional<history::WorkTreeBlobs> index;
  // By index entry, where the rules were known as the index was read.
  std::vector<std::int16_t> entry_types;
  history::GitResult<TreeFiles> listed;
  std::optional<FileMarkers> markers;
  std::optional<TreeRules> rules;
  std::vector<Chunk> chunks;
};

// The index of the work tree `top` and the status of its files, read while the library
// starts, which takes as long. Without the revision's .gitignore files the rules are known
// already: each entry's type is decided there too, and only the files the run reads are
// looked up.
std::optional<history::WorkTreeBlobs> index_ahead(const std::string& top, std::size_t threads,
                                                  const TreeRules* rules,
                                                  const std::vector<std::string>& roots,
                                                  std::vector<std::int16_t>& types) {
  std::string buffer;
  const std::optional<Repository> found = repository_at(top, buffer);
  if (!found) return std::nullopt;
  auto index = history::WorkTreeBlobs::read_index(found->git_dir, top);
  if (!index) return index;
  if (rules == nullptr) {
    index->stat_entries(threads);
    return index;
  }
  types.assign(index->entries().size(), kNotRead);
  index->stat_entries(threads, [&](std::size_t entry) {
    const std::optional<std::uint8_t> type = read_as(*rules, roots, index->entries()[entry].path);
    if (type) types[entry] = *type;
    return type.has_value();
  });
  return index;
}

std::optional<Baseline> scan_at(RefWork& work, const history::ObjectId& tree,
                                const ScanOptions& scan, const ReportScope& scope,
                                std::string& reason);

}  // namespace

std::optional<Baseline> baseline_at_ref(const std::string& spec, const ScanOptions& scan,
                                        const ReportScope& scope, const std::string& top,
                                        std::string& reason) {
  // Before the read ahead, which may use its rules: it ends first.
  auto work = std::make_shared<RefWork>();
  if (!scan.marker_words.empty() || !scan.file_types.empty()) {
    work->markers.emplace(scan.file_types, scan.marker_words, scan.ignore_case, scan.added_globs,
                          scan.max_depth);
  }
  const TreeRules& rules =
      work->rules.emplace(scan, work->markers ? &*work->markers : nullptr, top);
  std::future<std::optional<history::WorkTreeBlobs>> ahead;
  const std::size_t threads = thread_count(scan.jobs);
  try {
    // On one thread, read where it is needed.
    ahead = std::async(threads > 1 ? std::launch::async : std::launch::deferred, index_ahead, top,
                       threads, scan.gitignore ? nullptr : &rules, std::cref(scope.paths),
                       std::ref(work->entry_types));
  } catch (const std::system_error&) {
    // Read once the repository is open.
  }
  const auto failed = [&](std::string why) {
    reason = std::move(why);
    return std::nullopt;
  };
  auto repo = history::Repository::open_containing(top);
  if (!repo) return failed(repo.error().display());
  auto commit = resolve_in(*repo, spec);
  if (!commit) return failed(std::move(commit.error()));
  auto tree = repo->tree_of(*commit);
  if (!tree) return failed(tree.error().display());
  work->repo = std::move(*repo);
  if (ahead.valid()) work->index = ahead.get();
  // Read again where the repository opened is not the one guessed.
  if (!work->index || !work->index->of_repository(*work->repo)) {
    work->entry_types.clear();
    auto index = history::WorkTreeBlobs::of(*work->repo);
    if (!index) return failed(index.error().display());
    work->index = std::move(*index);
  }
  auto baseline = scan_at(*work, *tree, scan, scope, reason);
  if (baseline) baseline->scratch = std::move(work);
  return baseline;
}

namespace {

// The baseline of `tree`: the index first, so that the directories it holds as they are
// there are not read.
std::optional<Baseline> scan_at(RefWork& work, const history::ObjectId& tree,
                                const ScanOptions& scan, const ReportScope& scope,
                                std::string& reason) {
  const auto failed = [&](const GitError& error) {
    reason = error.display();
    return std::nullopt;
  };
  const history::Repository& repo = *work.repo;
  work.listed = tree_files(repo, *work.index, tree);
  if (!work.listed) return failed(work.listed.error());
  const FileMarkers* table = work.markers ? &*work.markers : nullptr;
  TreeRules& rules = *work.rules;
  std::string buffer;
  if (scan.gitignore) {
    for (const TreeFiles::Entry& file : work.listed->ignore_files) {
      if (!repo.read_blob(file.blob, buffer)) continue;
      rules.add_gitignore(file.path.substr(0, file.path.size() - 10), buffer);
    }
  }
  const ChunkInput input{
      work.listed->files, rules,
      scope.paths,        table,
      *work.index,        work.entry_types.empty() ? nullptr : &work.entry_types};
  work.chunks = compare_files(repo, input, thread_count(scan.jobs));
  Baseline baseline;
  baseline.form = BaselineForm::Json;
  baseline.scope = scope;
  auto texts = std::make_shared<BaselineTexts>();
  const TodoClassifier classifier;
  for (const Chunk& chunk : work.chunks) {
    if (chunk.error) return failed(*chunk.error);
    for (const std::string* path : chunk.same) baseline.same_files.add(*path);
    for (const TodoInfo& todo : chunk.found) {
      BaselineMarker& marker = baseline.markers.emplace_back();
      marker.location = marker.path = texts->keep(todo.file_path());
      marker.type = texts->keep(todo.todo_type);
      marker.line = todo.line_number;
      marker.text = texts->keep(todo.content);
      marker.reference = texts->keep(todo.reference);
      marker.priority = classifier.classify(todo).priority;
    }
  }
  baseline.renamed = renamed_to_head(repo, tree);
  baseline.texts = std::move(texts);
  return baseline;
}

}  // namespace

}  // namespace notesweep
