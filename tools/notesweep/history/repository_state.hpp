#pragma once

// The handles behind a Repository, shared by the files of this folder; the library's types
// are only declared, so that this header does not bring the library in.

#include <cstddef>
#include <string>
#include <vector>

#include "history/repository.hpp"

struct git_repository;
struct git_mailmap;
struct git_oid;

namespace notesweep::history {

struct Repository::State {
  git_repository* repo = nullptr;
  git_mailmap* mailmap = nullptr;
  bool mailmap_read = false;
  std::string work_tree;
  std::string git_dir;
  bool shallow = false;
  std::vector<ObjectId> boundary;

  ~State();
};

// Whether the library is loaded, loading it on the first call; the loader's message in
// `error` where it cannot be.
bool library_loaded(std::string* error);
// A function of the loaded library by its name.
void* library_symbol(const char* name);

// The library's function `name`, looked up on its first call, in a file that includes the
// library's declarations.
#define LIBGIT2(name)                                                                     \
  ([] {                                                                                   \
    static const auto function =                                                          \
        reinterpret_cast<decltype(&::name)>(::notesweep::history::library_symbol(#name)); \
    return function;                                                                      \
  }())

// The library's cache of parsed objects held to `bytes` for the life of this object, then
// given back its limit: the cache is the library's, for every repository at once.
class ObjectCacheLimit {
 public:
  explicit ObjectCacheLimit(std::size_t bytes);
  ~ObjectCacheLimit();
  ObjectCacheLimit(const ObjectCacheLimit&) = delete;
  ObjectCacheLimit& operator=(const ObjectCacheLimit&) = delete;

 private:
  long long previous_ = -1;
};

// The last error of the library as a GitError about `subject`, classified by `code`.
GitError last_error(int code, std::string subject);

ObjectId to_id(const git_oid& oid);
void to_oid(const ObjectId& id, git_oid& oid);

}  // namespace notesweep::history
