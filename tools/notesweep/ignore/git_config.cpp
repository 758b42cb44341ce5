#include "ignore/git_config.hpp"

#include <fcntl.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "common/fs.hpp"
#include "ignore/git_paths.hpp"
#include "ignore/wildmatch.hpp"

namespace notesweep {

namespace {

// Read by hand: the rules need a few settings, and a library for them (or git itself, at
// a few milliseconds a work tree) would cost every run its loading.
constexpr std::string_view kBranchPrefix = "ref: refs/heads/";
constexpr std::string_view kSystemConfig = "/etc/gitconfig";
constexpr std::string_view kExcludesFileKey = "core.excludesfile";
constexpr std::string_view kIgnoreCaseKey = "core.ignorecase";
constexpr std::string_view kWorktreeConfigKey = "extensions.worktreeconfig";
constexpr std::string_view kObjectFormatKey = "extensions.objectformat";
constexpr std::string_view kIncludePath = "include.path";
constexpr std::string_view kIncludeIf = "includeif.";
constexpr std::string_view kPathName = ".path";
constexpr std::string_view kRemote = "remote.";
constexpr std::string_view kUrlName = ".url";
constexpr std::string_view kGitdir = "gitdir:";
constexpr std::string_view kGitdirFolded = "gitdir/i:";
constexpr std::string_view kOnBranch = "onbranch:";
constexpr std::string_view kHasRemoteUrl = "hasconfig:remote.*.url:";

bool is_remote_url(std::string_view key) {
  return key.starts_with(kRemote) && key.ends_with(kUrlName) &&
         key.size() > kRemote.size() + kUrlName.size();
}

// Where git's files of the user's configuration are: $XDG_CONFIG_HOME, else ~/.config;
// empty for neither.
std::string xdg_config_dir(const GitEnvironment& env) {
  if (!env.xdg_config_home.empty()) return env.xdg_config_home;
  return !env.home.empty() ? env.home + "/.config" : std::string();
}

// The URLs of every remote, for hasconfig:remote.*.url:.
class RemoteUrls final : public ConfigSink {
 public:
  bool wants(std::string_view key) override { return is_remote_url(key); }
  bool setting(std::string_view key, const ConfigValue& value) override {
    if (is_remote_url(key) && !value.implicit) urls.push_back(value.text);
    return true;
  }
  std::vector<std::string> urls;
};

// Every setting of the files git reads for one repository, includes followed where they are
// written, then the command line's; each file read a window at a time.
class ConfigReader final : public ConfigSink {
 public:
  // `gathering`: the reading that finds the remotes' URLs, for which, as for git,
  // every hasconfig: condition holds.
  ConfigReader(const Repository& repo, const GitEnvironment& env, ConfigSink& consumer,
               bool gathering = false)
      : repo_(repo), env_(env), consumer_(consumer), gathering_(gathering) {}

  common::FsResult<void> read_all() {
    if (!env_.no_system) {
      if (auto read = top_file(env_.config_system.value_or(std::string(kSystemConfig)), true);
          !read) {
        return read;
      }
    }
    if (env_.config_global) {
      if (!env_.config_global->empty()) {
        if (auto read = top_file(*env_.config_global, true); !read) return read;
      }
    } else {
      if (const std::string xdg = xdg_config_dir(env_); !xdg.empty()) {
        if (auto read = top_file(xdg + "/git/config", true); !read) return read;
      }
      if (!env_.home.empty()) {
        if (auto read = top_file(env_.home + "/.gitconfig", true); !read) return read;
      }
    }
    if (auto read = top_file(repo_.common_dir + "config", false); !read) return read;
    if (worktree_config_) {
      if (auto read = top_file(repo_.git_dir + "config.worktree", false); !read) return read;
    }
    path_ = nullptr;
    for (const auto& [key, value] : env_.command_line) {
      if (!setting(key, ConfigValue{value.value_or(std::string()), !value.has_value()})) break;
    }
    if (failure_) return std::unexpected(*failure_);
    return {};
  }

  bool wants(std::string_view key) override {
    return key == kIncludePath || (key.starts_with(kIncludeIf) && key.ends_with(kPathName)) ||
           key == kWorktreeConfigKey || consumer_.wants(key);
  }

  bool setting(std::string_view key, const ConfigValue& value) override {
    if (key == kWorktreeConfigKey) worktree_config_ = config_bool(value);
    consumer_.setting(key, value);
    if (value.implicit) return true;
    bool include = key == kIncludePath;
    if (!include && key.starts_with(kIncludeIf) && key.ends_with(kPathName)) {
      include =
          holds(key.substr(kIncludeIf.size(), key.size() - kIncludeIf.size() - kPathName.size()));
    }
    if (include) include_file(value.text);
    return !failure_;
  }

 private:
  common::FsResult<void> top_file(const std::string& path, bool unreadable_is_none) {
    path_ = &path;
    return read_file(path, unreadable_is_none);
  }

  // A file of the configuration, one that is not there none; `unreadable_is_none` for the
  // system's and the user's, whose lack of permission git passes over.
  common::FsResult<void> read_file(const std::string& path, bool unreadable_is_none) {
    auto fd = common::open_for_reading(AT_FDCWD, path.c_str());
    if (!fd) {
      const int code = fd.error().code();
      if (code == ENOENT || code == ENOTDIR || (unreadable_is_none && code == EACCES)) return {};
      return std::unexpected(named(fd.error(), path));
    }
    auto status = common::status_of(fd->get());
    if (!status) return std::unexpected(named(status.error(), path));
    if (status->type != common::FileType::Regular) return {};
    // A cycle of includes is refused as git refuses it, by the depth it reaches.
    if (depth_ > kMaxIncludeDepth || ++files_ > kMaxConfigFiles) {
      return std::unexpected(common::FsError::os(ELOOP).with_path(path));
    }
    ConfigInput input(fd->get());
    parse_config(input, *this);
    if (failure_) return std::unexpected(*failure_);
    if (input.error()) return std::unexpected(named(*input.error(), path));
    return {};
  }

  // The error for `path`; memory or descriptors run out are the run's as they are.
  static common::FsError named(common::FsError error, const std::string& path) {
    const int code = error.code();
    if (code == ENOMEM || code == EMFILE || code == ENFILE) return error;
    return std::move(error).with_path(path);
  }

  void include_file(std::string_view text) {
    auto target = expand_user(text, env_.home);
    if (!target || target->empty()) return;
    // git takes only an absolute include from the command line.
    if (path_ == nullptr && !target->starts_with('/')) return;
    const std::string full = path_ ? joined(directory_of(*path_), *target) : *target;
    const std::string* outer = path_;
    ++depth_;
    path_ = &full;
    auto read = read_file(full, false);
    --depth_;
    path_ = outer;
    if (!read && !failure_) failure_ = read.error();
  }

  // Whether an includeIf condition holds for the file being read.
  bool holds(std::string_view condition) {
    if (condition.starts_with(kOnBranch)) {
      std::string pattern(condition.substr(kOnBranch.size()));
      if (pattern.ends_with('/')) pattern.append("**");
      std::string buffer;
      const auto head = first_line(repo_.git_dir + "HEAD", buffer);
      if (!head || !head->starts_with(kBranchPrefix)) return false;
      return glob_matches(pattern, std::string_view(*head).substr(kBranchPrefix.size()));
    }
    if (condition.starts_with(kHasRemoteUrl)) {
      return gathering_ || any_url_matches(condition.substr(kHasRemoteUrl.size()));
    }
    const bool folded = condition.starts_with(kGitdirFolded);
    if (!folded && !condition.starts_with(kGitdir)) return false;
    return gitdir_matches(condition.substr(folded ? kGitdirFolded.size() : kGitdir.size()), folded);
  }

  bool any_url_matches(std::string_view pattern) {
    if (!remote_urls_) {
      RemoteUrls gathered;
      if (auto read = ConfigReader(repo_, env_, gathered, true).read_all(); !read) {
        failure_ = read.error();
        return false;
      }
      remote_urls_ = std::move(gathered.urls);
    }
    return std::ranges::any_of(*remote_urls_, [&](const std::string& url) {
      return glob_matches(pattern, url, kMatchPathname);
    });
  }

  bool gitdir_matches(std::string_view condition, bool fold) {
    // A user that cannot be had leaves the pattern as written, as git leaves it.
    std::string pattern = expand_user(condition, env_.home).value_or(std::string(condition));
    std::size_t literal = 0;  // the including file's directory, compared as text
    if (pattern.starts_with("./")) {
      if (path_ == nullptr) return false;
      const std::string dir = directory_of(real_path(*path_).value_or(*path_));  // ends in "/"
      pattern.replace(0, 2, dir);
      literal = dir.size();
    } else if (!pattern.starts_with('/')) {
      pattern.insert(0, "**/");
    }
    if (pattern.ends_with('/')) pattern.append("**");
    const unsigned flags = kMatchPathname | (fold ? kMatchFoldCase : 0);
    const auto matches = [&](std::string_view text) {
      return text.size() >= literal &&
             same_text(std::string_view(pattern).substr(0, literal), text.substr(0, literal),
                       fold) &&
             glob_matches(std::string_view(pattern).substr(literal), text.substr(literal), flags);
    };
    if (matches(without_slash(repo_.git_dir))) return true;
    // git tries the path as reached as well, which $PWD spells at the top of a work tree.
    if (!env_.pwd.empty() && repo_.top == with_slash(env_.pwd_real) &&
        repo_.git_dir == repo_.top + ".git/") {
      return matches(without_slash(env_.pwd) + "/.git");
    }
    return false;
  }

  const Repository& repo_;
  const GitEnvironment& env_;
  ConfigSink& consumer_;
  const bool gathering_;
  const std::string* path_ = nullptr;  // the file being read; null for the command line
  int depth_ = 0;
  int files_ = 0;
  bool worktree_config_ = false;
  std::optional<common::FsError> failure_;
  std::optional<std::vector<std::string>> remote_urls_;
};

bool env_bool(const char* name) {
  const char* value = ::getenv(name);
  return value != nullptr && parse_bool(value).value_or(false);
}

std::string env_text(const char* name) {
  const char* value = ::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::optional<std::string> env_optional(const char* name) {
  const char* value = ::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// GIT_CONFIG_COUNT and its GIT_CONFIG_KEY_<n> and GIT_CONFIG_VALUE_<n>, then
// GIT_CONFIG_PARAMETERS; a variable git finds bogus gives nothing.
std::vector<std::pair<std::string, std::optional<std::string>>> command_line_pairs() {
  std::vector<std::pair<std::string, std::optional<std::string>>> pairs;
  if (const char* count = ::getenv("GIT_CONFIG_COUNT"); count != nullptr && *count != '\0') {
    char* end = nullptr;
    const unsigned long n = std::strtoul(count, &end, 10);
    std::vector<std::pair<std::string, std::optional<std::string>>> counted;
    for (unsigned long i = 0; *end == '\0' && i < n; ++i) {
      const std::string number = std::to_string(i);
      const char* key = ::getenv(("GIT_CONFIG_KEY_" + number).c_str());
      const char* value = ::getenv(("GIT_CONFIG_VALUE_" + number).c_str());
      auto canonical = key != nullptr ? canonical_key(key) : std::nullopt;
      if (!canonical || value == nullptr) {
        counted.clear();
        break;
      }
      counted.emplace_back(std::move(*canonical), std::string(value));
    }
    pairs = std::move(counted);
  }
  if (const char* parameters = ::getenv("GIT_CONFIG_PARAMETERS")) {
    if (auto parsed = parse_config_parameters(parameters)) {
      pairs.insert(pairs.end(), parsed->begin(), parsed->end());
    }
  }
  return pairs;
}

// A single setting's last value.
class LastValue final : public ConfigSink {
 public:
  explicit LastValue(std::string_view key) : key_(key) {}
  bool wants(std::string_view key) override { return key == key_; }
  bool setting(std::string_view key, const ConfigValue& value) override {
    if (key == key_) found = value;
    return true;
  }
  std::optional<ConfigValue> found;

 private:
  std::string_view key_;
};

// core.excludesFile and core.ignoreCase.
class IgnoreSettings final : public ConfigSink {
 public:
  bool wants(std::string_view key) override {
    return key == kExcludesFileKey || key == kIgnoreCaseKey || key == kObjectFormatKey;
  }
  bool setting(std::string_view key, const ConfigValue& value) override {
    if (key == kExcludesFileKey) {
      // git refuses a path without a value, and keeps the one before it.
      if (!value.implicit) excludes = value;
    } else if (key == kIgnoreCaseKey) {
      ignore_case = config_bool(value);
    } else if (key == kObjectFormatKey) {
      sha256 = value.text == "sha256";
    }
    return true;
  }
  std::optional<ConfigValue> excludes;
  bool ignore_case = false;
  bool sha256 = false;
};

}  // namespace

GitEnvironment GitEnvironment::of_process() {
  GitEnvironment env{env_text("HOME"),
                     env_text("XDG_CONFIG_HOME"),
                     env_optional("GIT_CONFIG_GLOBAL"),
                     env_optional("GIT_CONFIG_SYSTEM"),
                     env_bool("GIT_CONFIG_NOSYSTEM"),
                     command_line_pairs(),
                     {},
                     {}};
  // $PWD only where it is the working directory, as git takes it.
  if (const char* pwd = ::getenv("PWD"); pwd != nullptr && *pwd == '/') {
    const auto named = common::status_at(AT_FDCWD, pwd);
    const auto here = common::status_at(AT_FDCWD, ".");
    if (named && here && named->device == here->device && named->inode == here->inode) {
      if (auto real = real_path(pwd)) {
        env.pwd = pwd;
        env.pwd_real = std::move(*real);
      }
    }
  }
  return env;
}

common::FsResult<std::optional<ConfigValue>> config_get(const Repository& repo,
                                                        const GitEnvironment& env,
                                                        std::string_view key) {
  LastValue last(key);
  if (auto read = ConfigReader(repo, env, last).read_all(); !read) {
    return std::unexpected(read.error());
  }
  return last.found;
}

common::FsResult<IgnoreConfig> read_ignore_config(const Repository& repo,
                                                  const GitEnvironment& env) {
  IgnoreSettings settings;
  if (auto read = ConfigReader(repo, env, settings).read_all(); !read) {
    return std::unexpected(read.error());
  }
  IgnoreConfig config;
  config.ignore_case = settings.ignore_case;
  config.sha256 = settings.sha256;
  if (!settings.excludes) {
    if (const std::string xdg = xdg_config_dir(env); !xdg.empty()) {
      config.excludes_file = xdg + "/git/ignore";
    }
  } else if (!settings.excludes->text.empty()) {
    // git reads a relative path from the top of the work tree.
    if (auto path = expand_user(settings.excludes->text, env.home)) {
      config.excludes_file = joined(repo.top, *path);
    }
  }
  return config;
}

}  // namespace notesweep
