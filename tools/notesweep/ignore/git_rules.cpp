/*
 * Gathers the ignore rules that reach a directory from outside it. git_rules_for resolves the
 * directory, finds its repository, has work_tree_rules load what the whole tree shares, then walks
 * down from the top for the .gitignore files above it. Pattern files go through add_pattern_file,
 * which separates errors that must stop the reading from files that merely give no patterns. One
 * buffer is passed along and reused, so its text lasts only until the next read.
 */
#include "ignore/git_rules.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "common/fs.hpp"
#include "ignore/git_index.hpp"
#include "scan/file_markers.hpp"

namespace notesweep {

namespace {

// Only ASCII letters change, whatever the locale, so the other bytes of a UTF-8 name stay as they
// are.
std::string folded(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

}  // namespace

bool WorkTreeRules::is_submodule(std::string_view below) const {
  // Folded where core.ignoreCase is, as git looks the index up then.
  if (ignore_case) return std::ranges::binary_search(submodules, folded(below));
  return std::ranges::binary_search(submodules, below);
}

common::FsResult<void> add_pattern_file(IgnoreList& list, int dir, const char* path, bool in_tree,
                                        std::string_view shown, std::string& buffer,
                                        Warnings* warnings) {
  // O_NOFOLLOW makes opening a symbolic link fail with ELOOP, which is how a link is noticed
  // below; it covers only the last component of the path.
  auto fd = common::open_for_reading(dir, path, in_tree ? O_NOFOLLOW : 0);
  if (!fd) {
    if (is_resource_error(fd.error())) return std::unexpected(fd.error());
    if (in_tree && fd.error() == common::FsError::os(ELOOP) && warnings != nullptr) {
      warnings->add(symlink_warning(shown));
    }
    return {};
  }
  // Asked of the open descriptor, not the path, so type and size belong to the file that will be
  // read even if the path is replaced meanwhile.
  auto status = common::status_of(fd->get());
  if (!status) {
    if (is_resource_error(status.error())) return std::unexpected(status.error());
    return {};
  }
  if (status->type != common::FileType::Regular) return {};
  // git skips a file of the limit's size too.
  if (status->size >= kMaxPatternFile) {
    if (warnings != nullptr) warnings->add(too_large_warning(shown));
    return {};
  }
  if (auto read = common::read_open_file(fd->get(), buffer, 0, *status); !read) {
    if (is_resource_error(read.error())) return read;
    return {};
  }
  list.add_file(buffer);
  return {};
}

common::FsResult<std::shared_ptr<const WorkTreeRules>> work_tree_rules(const Repository& repo,
                                                                       const GitEnvironment& env,
                                                                       std::string& buffer,
                                                                       Warnings* warnings) {
  auto config = read_ignore_config(repo, env);
  if (!config) return std::unexpected(config.error());
  auto rules = std::make_shared<WorkTreeRules>(config->ignore_case);
  rules->top = repo.top;
  if (common::status_at(AT_FDCWD, (repo.top + ".gitmodules").c_str())) {
    rules->submodules = index_gitlinks(repo.git_dir + "index", config->sha256 ? 32 : 20, buffer);
    if (rules->ignore_case) {
      for (std::string& path : rules->submodules) path = folded(path);
      // Folding can break the order the binary search needs: "B" sorts before "a", but "b" after
      // it.
      std::ranges::sort(rules->submodules);
    }
  }
  const std::string exclude = repo.common_dir + "info/exclude";
  if (auto added = add_pattern_file(rules->info_exclude, AT_FDCWD, exclude.c_str(), false, exclude,
                                    buffer, warnings);
      !added) {
    return std::unexpected(added.error());
  }
  if (!config->excludes_file.empty()) {
    if (auto added = add_pattern_file(rules->excludes_file, AT_FDCWD, config->excludes_file.c_str(),
                                      false, config->excludes_file, buffer, warnings);
        !added) {
      return std::unexpected(added.error());
    }
  }
  return rules;
}

common::FsResult<std::optional<GitRules>> git_rules_for(const std::string& dir,
                                                        const GitEnvironment& env,
                                                        Warnings* warnings) {
  const std::optional<std::string> real = real_path(dir);
  if (!real) {
    // errno still holds realpath's reason only while no other call comes between.
    if (errno == ENOMEM) return std::unexpected(common::FsError::os(ENOMEM));
    return std::nullopt;
  }
  std::string buffer;
  const std::string& dir_path = *real;
  const auto repo = find_repository(dir_path, buffer);
  if (!repo) return std::nullopt;

  GitRules rules;
  auto tree = work_tree_rules(*repo, env, buffer, warnings);
  if (!tree) return std::unexpected(tree.error());
  rules.tree = std::move(*tree);
  // With top "/w/" and directory "/w/a/b" this gives "a/b/", and "" for "/w" itself.
  rules.prefix = with_slash(dir_path).substr(std::min(repo->top.size(), dir_path.size() + 1));
  // Every directory from the top down to the scanned one's parent.
  for (std::size_t end = 0; end < rules.prefix.size();) {
    IgnoreList list(rules.tree->ignore_case);
    const std::string path = repo->top + rules.prefix.substr(0, end) + ".gitignore";
    if (auto added = add_pattern_file(list, AT_FDCWD, path.c_str(), true, path, buffer, warnings);
        !added) {
      return std::unexpected(added.error());
    }
    if (!list.empty()) rules.above.emplace_back(std::move(list), end);
    // For "a/b/" `end` goes 0, 2, 4: the top and "a/" are read, "b/" is not. The prefix must end
    // in "/", or find would fail and npos + 1 would set `end` back to 0.
    end = rules.prefix.find('/', end) + 1;
  }
  return rules;
}

}  // namespace notesweep
