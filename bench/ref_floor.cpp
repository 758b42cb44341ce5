// libgit2's own part of --baseline-ref, through notesweep's history library: the revision's
// tree listed and each file's blob compared with the work tree's (the index's status where it
// holds), or every blob of the tree read, for bench/baseline-ref.
// Usage: ref_floor changed|blobs REPO REF; prints "files=N differ=N bytes=N".

#include <cstdio>
#include <string>
#include <vector>

#include "history/repository.hpp"
#include "history/work_tree_blobs.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: ref_floor changed|blobs REPO REF\n", stderr);
    return 2;
  }
  using namespace notesweep::history;
  const std::string mode = argv[1];
  auto repo = Repository::open_containing(argv[2]);
  auto commit = repo ? repo->resolve(argv[3]) : std::unexpected(repo.error());
  auto tree = commit ? repo->tree_of(*commit) : std::unexpected(commit.error());
  if (!tree) {
    std::fprintf(stderr, "ref_floor: %s\n", tree.error().display().c_str());
    return 1;
  }
  struct File {
    std::string path;
    ObjectId blob;
  };
  std::vector<File> files;
  auto listed = repo->list_tree(*tree, [&](const TreeEntry& entry) {
    if (entry.kind == EntryKind::File) files.push_back({std::string(entry.path), entry.id});
  });
  if (!listed) return 1;
  std::size_t differ = 0, bytes = 0;
  std::string buffer;
  if (mode == "changed") {
    auto work_tree = WorkTreeBlobs::of(*repo);
    if (!work_tree) return 1;
    for (const File& file : files) differ += work_tree->blob_of(file.path, buffer) != file.blob;
  } else {
    for (const File& file : files) {
      if (!repo->read_blob(file.blob, buffer)) return 1;
      bytes += buffer.size();
    }
  }
  std::printf("files=%zu differ=%zu bytes=%zu\n", files.size(), differ, bytes);
  return 0;
}
