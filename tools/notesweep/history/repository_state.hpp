#pragma once

// The handles behind a Repository, shared by the files of this folder; the library's types
// are only declared, so that this header does not bring the library in.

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

// The last error of the library as a GitError about `subject`, classified by `code`.
GitError last_error(int code, std::string subject);

ObjectId to_id(const git_oid& oid);
void to_oid(const ObjectId& id, git_oid& oid);

}  // namespace notesweep::history
