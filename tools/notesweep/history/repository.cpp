/*
 * Loads libgit2 at run time and turns its calls into Repository methods that return values or a
 * GitError. Control starts in library(), which maps and initialises the library once; LIBGIT2 then
 * finds each function through library_symbol, so library_loaded must have succeeded before any
 * such call, as open_containing makes sure. Each Repository owns a State with the library's
 * handles and the paths and shallow boundary read at opening. Ids are copied out of library
 * objects before those are freed, so results do not depend on a handle's lifetime.
 */
#include "history/repository.hpp"

#include <dlfcn.h>
#include <git2.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>

#include "common/text_hex.hpp"
#include "history/repository_state.hpp"

namespace notesweep::history {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The library, mapped by the first call that needs it rather than by the program's start:
// a run that reads no history neither maps nor initialises it.
struct Library {
  void* handle = nullptr;
  std::string error;
};

// The local static runs its initialiser once, even with several threads calling, and a failed load
// is remembered rather than tried again.
const Library& library() {
  static const Library loaded = [] {
    Library lib;
    // RTLD_NOW makes unresolved symbols fail here instead of in some later call, and RTLD_LOCAL
    // keeps the library's symbols from resolving those of others.
    lib.handle = ::dlopen(NOTESWEEP_LIBGIT2_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (lib.handle == nullptr) {
      const char* message = ::dlerror();
      lib.error = message == nullptr ? "cannot be loaded" : message;
      return lib;
    }
    // Looked up here, while the library is being loaded, not through LIBGIT2.
    const auto init =
        reinterpret_cast<decltype(&::git_libgit2_init)>(::dlsym(lib.handle, "git_libgit2_init"));
    // LIBGIT2 would come back into library() while its static is still being initialised, which
    // C++ leaves undefined.
    const auto opts =
        reinterpret_cast<decltype(&::git_libgit2_opts)>(::dlsym(lib.handle, "git_libgit2_opts"));
    if (init == nullptr || opts == nullptr) {
      lib.error = "not the library built against";
      // A null handle is what library_loaded takes as failure, so it is cleared even though the
      // mapping succeeded.
      lib.handle = nullptr;
      return lib;
    }
    // Must come before the option below, since the library's other functions expect it to be
    // initialised.
    init();
    // git does not hash an object again on every read; the library would, at several
    // times the cost of the read itself.
    opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
    return lib;
  }();
  return loaded;
}

// Null and empty both give an empty string, not "/", which would name the root directory.
std::string with_slash(const char* dir) {
  std::string text = dir == nullptr ? "" : dir;
  if (!text.empty() && text.back() != '/') text.push_back('/');
  return text;
}

// The commits of the shallow file, which the library of this version does not graft.
std::vector<ObjectId> read_shallow_file(const std::string& common_dir) {
  std::vector<ObjectId> ids;
  std::ifstream in(common_dir + "shallow");
  std::string line;
  while (std::getline(in, line)) {
    // Lines that are not 40 hex digits are skipped, and a file that cannot be opened gives an
    // empty list.
    if (auto id = ObjectId::from_hex(line)) ids.push_back(*id);
  }
  // is_boundary searches this list by bisection, and std::unique drops only neighbouring
  // duplicates, so the sort serves both.
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace

bool library_loaded(std::string* error) {
  const Library& lib = library();
  if (lib.handle == nullptr && error != nullptr) *error = lib.error;
  return lib.handle != nullptr;
}

void* library_symbol(const char* name) {
  // Only called once the library is loaded: each symbol is looked up on its first call.
  return ::dlsym(library().handle, name);
}

// The old limit is read before the new one is set. If the library cannot be loaded or the query
// fails, previous_ stays -1 and the destructor changes nothing. Overlapping limits must end in
// reverse order, as each restores the value it found.
ObjectCacheLimit::ObjectCacheLimit(std::size_t bytes) {
  if (!library_loaded(nullptr)) return;
  ssize_t current = 0;
  ssize_t allowed = 0;
  if (LIBGIT2(git_libgit2_opts)(GIT_OPT_GET_CACHED_MEMORY, &current, &allowed) != 0) return;
  previous_ = allowed;
  // The function is variadic, so the argument is not converted for it; the cast supplies the
  // ssize_t this option reads.
  LIBGIT2(git_libgit2_opts)(GIT_OPT_SET_CACHE_MAX_SIZE, static_cast<ssize_t>(bytes));
}

ObjectCacheLimit::~ObjectCacheLimit() {
  if (previous_ >= 0) {
    LIBGIT2(git_libgit2_opts)(GIT_OPT_SET_CACHE_MAX_SIZE, static_cast<ssize_t>(previous_));
  }
}

std::string ObjectId::hex() const {
  std::string text(40, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The high half goes first: byte 0xa7 becomes "a7".
    text[2 * i] = kHex[bytes[i] >> 4];
    text[2 * i + 1] = kHex[bytes[i] & 15];
  }
  return text;
}

// Takes full ids only; any other length, or a character that is no hex digit, gives nothing. "4f"
// becomes 4 << 4 | 15, or 79.
std::optional<ObjectId> ObjectId::from_hex(std::string_view text) {
  if (text.size() != 40) return std::nullopt;
  ObjectId id;
  for (std::size_t i = 0; i < id.bytes.size(); ++i) {
    const int high = common::hex_value(text[2 * i]);
    const int low = common::hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    id.bytes[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return id;
}

ObjectId to_id(const git_oid& oid) {
  ObjectId id;
  std::memcpy(id.bytes.data(), oid.id, id.bytes.size());
  return id;
}

void to_oid(const ObjectId& id, git_oid& oid) { std::memcpy(oid.id, id.bytes.data(), 20); }

GitError last_error(int code, std::string subject) {
  GitError error;
  const git_error* last = LIBGIT2(git_error_last)();
  error.message = last != nullptr && last->message != nullptr ? last->message : "unknown error";
  error.library_class = last != nullptr ? last->klass : 0;
  error.subject = std::move(subject);
  // The code is judged before the error class, so an object reported as not found is NotFound even
  // when the class is GIT_ERROR_ODB; the class separates Corrupt from Other only for the remaining
  // codes.
  switch (code) {
    case GIT_ENOTFOUND:
      error.kind = GitError::Kind::NotFound;
      break;
    case GIT_EAMBIGUOUS:
      error.kind = GitError::Kind::Ambiguous;
      break;
    default:
      error.kind = error.library_class == GIT_ERROR_ODB || error.library_class == GIT_ERROR_ZLIB ||
                           error.library_class == GIT_ERROR_OBJECT
                       ? GitError::Kind::Corrupt
                       : GitError::Kind::Other;
  }
  return error;
}

// Either handle may still be null, as after a failed open; the library's free functions accept
// that.
Repository::State::~State() {
  LIBGIT2(git_mailmap_free)(mailmap);
  LIBGIT2(git_repository_free)(repo);
}

// Defined here, where State is complete, as the unique_ptr needs to destroy it. A moved-from
// Repository has no state for its accessors to dereference, so it may only be assigned to or
// destroyed.
Repository::Repository(std::unique_ptr<State> state) : state_(std::move(state)) {}
Repository::Repository(Repository&&) noexcept = default;
Repository& Repository::operator=(Repository&&) noexcept = default;
Repository::~Repository() = default;

GitResult<Repository> Repository::open_containing(const std::string& path) {
  if (std::string error; !library_loaded(&error)) {
    return std::unexpected(GitError{GitError::Kind::Other, 0, error, NOTESWEEP_LIBGIT2_SONAME});
  }
  auto state = std::make_unique<State>();
  // With no flags and no ceiling directories, the search climbs from `path` through its parents.
  const int code = LIBGIT2(git_repository_open_ext)(&state->repo, path.c_str(), 0, nullptr);
  if (code != 0) {
    GitError error = last_error(code, path);
    if (code == GIT_ENOTFOUND) error.kind = GitError::Kind::NotRepository;
    return std::unexpected(std::move(error));
  }
  if (LIBGIT2(git_repository_is_bare)(state->repo)) {
    GitError error{GitError::Kind::NotRepository, 0, "the repository has no work tree", path};
    return std::unexpected(std::move(error));
  }
  state->work_tree = with_slash(LIBGIT2(git_repository_workdir)(state->repo));
  state->git_dir = with_slash(LIBGIT2(git_repository_path)(state->repo));
  state->shallow = LIBGIT2(git_repository_is_shallow)(state->repo) == 1;
  // The shallow file lies in the common directory, which linked work trees share, rather than in a
  // linked tree's own git directory.
  if (state->shallow)
    state->boundary = read_shallow_file(with_slash(LIBGIT2(git_repository_commondir)(state->repo)));
  return Repository(std::move(state));
}

// Opens the known git directory without searching and copies the paths and boundary instead of
// reading them again. The mailmap is not carried over, so no library handle is shared between the
// two.
GitResult<Repository> Repository::reopen() const {
  auto state = std::make_unique<State>();
  const int code = LIBGIT2(git_repository_open)(&state->repo, state_->git_dir.c_str());
  if (code != 0) return std::unexpected(last_error(code, state_->git_dir));
  state->work_tree = state_->work_tree;
  state->git_dir = state_->git_dir;
  state->shallow = state_->shallow;
  state->boundary = state_->boundary;
  return Repository(std::move(state));
}

const std::string& Repository::work_tree() const { return state_->work_tree; }
const std::string& Repository::git_dir() const { return state_->git_dir; }
bool Repository::shallow() const { return state_->shallow; }
const std::vector<ObjectId>& Repository::shallow_boundary() const { return state_->boundary; }
bool Repository::is_boundary(const ObjectId& commit) const {
  return std::ranges::binary_search(state_->boundary, commit);
}

GitResult<ObjectId> Repository::resolve(std::string_view spec) const {
  // The library wants a terminated string, which a string_view does not promise.
  const std::string text(spec);
  git_object* object = nullptr;
  int code = LIBGIT2(git_revparse_single)(&object, state_->repo, text.c_str());
  if (code != 0) {
    GitError error = last_error(code, text);
    // A revision that does not parse names nothing there either.
    if (code == GIT_EINVALIDSPEC) error.kind = GitError::Kind::NotFound;
    return std::unexpected(std::move(error));
  }
  git_object* commit = nullptr;
  // Follows an annotated tag to its commit; a blob or a tree cannot be peeled to one and fails.
  // The result is an object of its own, so `object` is freed before the code is checked, on either
  // outcome.
  code = LIBGIT2(git_object_peel)(&commit, object, GIT_OBJECT_COMMIT);
  LIBGIT2(git_object_free)(object);
  if (code != 0) return std::unexpected(last_error(code, text));
  const ObjectId id = to_id(*LIBGIT2(git_object_id)(commit));
  LIBGIT2(git_object_free)(commit);
  return id;
}

GitResult<ObjectId> Repository::tree_of(const ObjectId& commit) const {
  git_oid oid;
  to_oid(commit, oid);
  git_commit* object = nullptr;
  const int code = LIBGIT2(git_commit_lookup)(&object, state_->repo, &oid);
  if (code != 0) return std::unexpected(last_error(code, commit.hex()));
  // The returned pointer belongs to the commit, so the id is copied before the commit is freed.
  const ObjectId tree = to_id(*LIBGIT2(git_commit_tree_id)(object));
  LIBGIT2(git_commit_free)(object);
  return tree;
}

GitResult<std::vector<std::string>> Repository::config_values(std::string_view name) const {
  git_config* config = nullptr;
  int code = LIBGIT2(git_repository_config_snapshot)(&config, state_->repo);
  if (code != 0) return std::unexpected(last_error(code, std::string(name)));
  std::vector<std::string> values;
  const std::string key(name);
  // The callback is a plain C function pointer and cannot capture, so `values` travels as the
  // payload. Each value is copied because the entry is the library's, and returning 0 continues to
  // the next.
  code = LIBGIT2(git_config_get_multivar_foreach)(
      config, key.c_str(), nullptr,
      [](const git_config_entry* entry, void* payload) {
        static_cast<std::vector<std::string>*>(payload)->emplace_back(entry->value);
        return 0;
      },
      &values);
  LIBGIT2(git_config_free)(config);
  // A variable that is not set is reported as not found, which here means an empty list rather
  // than an error.
  if (code != 0 && code != GIT_ENOTFOUND) return std::unexpected(last_error(code, key));
  return values;
}

}  // namespace notesweep::history
