#include "git_rules.hpp"

#include <git2.h>
#include <stdlib.h>

#include <cerrno>
#include <memory>

#include "common/fs.hpp"
#include "todo_scanner.hpp"

namespace notesweep {

namespace {

constexpr const char* kExcludesFileKey = "core.excludesFile";

// The library for the process's lifetime: discovery and configuration only, as the
// patterns themselves are matched by IgnoreList.
void start_library() {
  static const int started = git_libgit2_init();
  (void)started;
}

struct RepositoryDeleter {
  void operator()(git_repository* repo) const { git_repository_free(repo); }
};
struct ConfigDeleter {
  void operator()(git_config* config) const { git_config_free(config); }
};

// Adds the file's lines; a file that is missing or unreadable adds none.
common::FsResult<void> add_file(IgnoreList& list, const std::string& path, std::string& buffer) {
  if (auto read = common::read_file(path, buffer); !read) {
    if (is_resource_error(read.error())) return read;
    return {};
  }
  list.add_file(buffer);
  return {};
}

// Where core.excludesFile points, or git's default beside the user's configuration.
std::string excludes_file_path(git_repository* repo) {
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repo) == 0) {
    std::unique_ptr<git_config, ConfigDeleter> config(raw);
    git_buf value = GIT_BUF_INIT;
    if (git_config_get_path(&value, config.get(), kExcludesFileKey) == 0) {
      std::string path(value.ptr, value.size);
      git_buf_dispose(&value);
      return path;
    }
  }
  const char* xdg = ::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0') return std::string(xdg) + "/git/ignore";
  const char* home = ::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.config/git/ignore";
  return {};
}

}  // namespace

common::FsResult<std::optional<GitRules>> git_rules_for(const std::string& dir) {
  start_library();
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, dir.c_str(), 0, nullptr) != 0) return std::nullopt;
  std::unique_ptr<git_repository, RepositoryDeleter> repo(raw);
  const char* top = git_repository_workdir(repo.get());
  if (top == nullptr) return std::nullopt;  // a bare repository has no work tree
  std::unique_ptr<char, decltype(&::free)> real(::realpath(dir.c_str(), nullptr), &::free);
  std::unique_ptr<char, decltype(&::free)> real_top(::realpath(top, nullptr), &::free);
  if (!real || !real_top) {
    if (errno == ENOMEM) return std::unexpected(common::FsError::os(ENOMEM));
    return std::nullopt;
  }
  std::string top_path = real_top.get();
  if (!top_path.ends_with('/')) top_path.push_back('/');
  std::string dir_path = real.get();
  dir_path.push_back('/');
  if (!dir_path.starts_with(top_path)) return std::nullopt;

  GitRules rules;
  rules.prefix = dir_path.substr(top_path.size());
  std::string buffer;
  // Every directory from the top down to the scanned one's parent.
  for (std::size_t end = 0; end < rules.prefix.size();) {
    IgnoreList list;
    if (auto added = add_file(list, top_path + rules.prefix.substr(0, end) + ".gitignore", buffer);
        !added) {
      return std::unexpected(added.error());
    }
    if (!list.empty()) rules.above.emplace_back(std::move(list), end);
    end = rules.prefix.find('/', end) + 1;
  }
  const std::string common_dir = git_repository_commondir(repo.get());
  if (auto added = add_file(rules.info_exclude, common_dir + "info/exclude", buffer); !added) {
    return std::unexpected(added.error());
  }
  if (const std::string path = excludes_file_path(repo.get()); !path.empty()) {
    if (auto added = add_file(rules.excludes_file, path, buffer); !added) {
      return std::unexpected(added.error());
    }
  }
  return rules;
}

}  // namespace notesweep
