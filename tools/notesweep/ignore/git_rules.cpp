#include "ignore/git_rules.hpp"

#include <pwd.h>
#include <stdlib.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <string_view>

#include "common/fs.hpp"
#include "scan/file_markers.hpp"

namespace notesweep {

namespace {

// Read by hand: the rules need these few files and two settings, and a library for them
// would cost every run its loading.
constexpr std::string_view kDotGit = ".git";
constexpr std::string_view kGitdirPrefix = "gitdir: ";
constexpr std::string_view kBranchPrefix = "ref: refs/heads/";
constexpr std::string_view kSystemConfig = "/etc/gitconfig";
constexpr std::string_view kExcludesFileKey = "core.excludesfile";
constexpr std::string_view kIgnoreCaseKey = "core.ignorecase";
constexpr std::string_view kWorktreeConfigKey = "extensions.worktreeconfig";
constexpr std::string_view kIncludePath = "include.path";
constexpr std::string_view kIncludeIf = "includeif.";
constexpr std::string_view kPathName = ".path";
// As deep as git follows includes.
constexpr int kMaxIncludeDepth = 10;

std::string joined(std::string_view dir, std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  std::string out(dir);
  if (!out.ends_with('/')) out.push_back('/');
  out.append(path);
  return out;
}

std::string with_slash(std::string dir) {
  if (!dir.ends_with('/')) dir.push_back('/');
  return dir;
}

std::string without_slash(std::string dir) {
  while (dir.size() > 1 && dir.ends_with('/')) dir.pop_back();
  return dir;
}

std::string directory_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string(".")
                                         : std::string(path.substr(0, slash + 1));
}

// The first line of a small file, without its line ending; nothing where it cannot be read.
std::optional<std::string> first_line(const std::string& path, std::string& buffer) {
  if (!common::read_file(path, buffer)) return std::nullopt;
  std::string_view line(buffer);
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

// git's reading of a boolean: nothing where the text is none.
std::optional<bool> parse_bool(std::string_view text) {
  for (const char* yes : {"true", "yes", "on"}) {
    if (text.size() == std::string_view(yes).size() &&
        ::strncasecmp(text.data(), yes, text.size()) == 0) {
      return true;
    }
  }
  if (text.empty()) return false;
  for (const char* no : {"false", "no", "off"}) {
    if (text.size() == std::string_view(no).size() &&
        ::strncasecmp(text.data(), no, text.size()) == 0) {
      return false;
    }
  }
  char* end = nullptr;
  const std::string copy(text);
  const long long number = std::strtoll(copy.c_str(), &end, 0);
  if (end == copy.c_str()) return std::nullopt;
  // A unit suffix as git allows it.
  const std::string_view rest(end);
  if (!rest.empty() && !(rest.size() == 1 && std::string_view("kKmMgG").contains(rest[0]))) {
    return std::nullopt;
  }
  return number != 0;
}

bool config_bool(const ConfigValue& value) {
  return value.implicit || parse_bool(value.text).value_or(false);
}

// "~/x" and "~user/x" as git expands them; nothing where the user is unknown.
std::optional<std::string> expand_user(std::string_view path, const GitEnvironment& env) {
  if (!path.starts_with('~')) return std::string(path);
  const std::size_t slash = path.find('/');
  const std::string_view user =
      path.substr(1, slash == std::string_view::npos ? path.npos : slash - 1);
  const std::string_view rest = slash == std::string_view::npos ? "" : path.substr(slash);
  if (user.empty()) {
    if (env.home.empty()) return std::nullopt;
    return env.home + std::string(rest);
  }
  const std::string name(user);
  const passwd* entry = ::getpwnam(name.c_str());
  if (entry == nullptr || entry->pw_dir == nullptr) return std::nullopt;
  return std::string(entry->pw_dir) + std::string(rest);
}

bool is_key_char(int c) { return std::isalnum(c) != 0 || c == '-'; }

// One configuration file's settings in order, as git's parser reads them; a line git would
// refuse ends the file there.
class ConfigParser {
 public:
  ConfigParser(std::string_view text) : text_(text) {
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
  }

  // Calls `setting(key, value)` for each; `value` null for a name without "=".
  template <class Setting>
  void each(Setting setting) {
    std::string section;
    std::string name;
    ConfigValue value;
    while (true) {
      int c = next();
      if (c == kEnd) return;
      if (c == '\n' || std::isspace(c)) continue;
      if (c == '#' || c == ';') {
        while (c != '\n' && c != kEnd) c = next();
        continue;
      }
      if (c == '[') {
        if (!read_section(section)) return;
        continue;
      }
      if (!std::isalpha(c) || section.empty()) return;
      name.assign(section).push_back('.');
      name.push_back(static_cast<char>(std::tolower(c)));
      while (is_key_char(c = next())) name.push_back(static_cast<char>(std::tolower(c)));
      while (c == ' ' || c == '\t') c = next();
      if (c == '\n' || c == kEnd) {
        value = {"", true};
      } else if (c != '=' || !read_value(value.text)) {
        return;
      } else {
        value.implicit = false;
      }
      setting(std::string_view(name), value);
    }
  }

 private:
  static constexpr int kEnd = -1;

  int next() {
    if (pos_ >= text_.size()) return kEnd;
    char c = text_[pos_++];
    if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') c = text_[pos_++];
    return static_cast<unsigned char>(c);
  }

  // "[section]", "[section "sub"]" (its subsection as written) or "[section.sub]".
  bool read_section(std::string& section) {
    section.clear();
    while (true) {
      int c = next();
      if (c == kEnd) return false;
      if (c == ']') return !section.empty();
      if (std::isspace(c)) return read_subsection(section);
      if (!is_key_char(c) && c != '.') return false;
      section.push_back(static_cast<char>(std::tolower(c)));
    }
  }

  bool read_subsection(std::string& section) {
    int c;
    do {
      c = next();
    } while (c != '\n' && c != kEnd && std::isspace(c));
    if (c != '"') return false;
    section.push_back('.');
    while ((c = next()) != '"') {
      if (c == '\n' || c == kEnd) return false;
      if (c == '\\') {
        c = next();
        if (c == '\n' || c == kEnd) return false;
      }
      section.push_back(static_cast<char>(c));
    }
    return next() == ']';
  }

  bool read_value(std::string& value) {
    value.clear();
    bool quoted = false;
    bool comment = false;
    std::size_t spaces = 0;
    while (true) {
      int c = next();
      if (c == '\n' || c == kEnd) return !quoted;
      if (comment) continue;
      if (std::isspace(c) && !quoted) {
        if (!value.empty()) ++spaces;
        continue;
      }
      if (!quoted && (c == ';' || c == '#')) {
        comment = true;
        continue;
      }
      value.append(spaces, ' ');
      spaces = 0;
      if (c == '\\') {
        switch (c = next()) {
          case '\n':
            continue;
          case 't':
            c = '\t';
            break;
          case 'b':
            c = '\b';
            break;
          case 'n':
            c = '\n';
            break;
          case '"':
          case '\\':
            break;
          default:
            return false;
        }
        value.push_back(static_cast<char>(c));
        continue;
      }
      if (c == '"') {
        quoted = !quoted;
        continue;
      }
      value.push_back(static_cast<char>(c));
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Every setting of the files git reads for one repository, includes followed.
class ConfigReader {
 public:
  ConfigReader(const Repository& repo, const GitEnvironment& env) : repo_(repo), env_(env) {}

  template <class Setting>
  void read_all(Setting setting) {
    bool worktree_config = false;
    auto each = [&](std::string_view key, const ConfigValue& value) {
      if (key == kWorktreeConfigKey) worktree_config = config_bool(value);
      setting(key, value);
    };
    if (!env_.no_system) {
      read_file(env_.config_system ? *env_.config_system : std::string(kSystemConfig), 0, each);
    }
    if (env_.config_global) {
      if (!env_.config_global->empty()) read_file(*env_.config_global, 0, each);
    } else {
      const std::string xdg = !env_.xdg_config_home.empty() ? env_.xdg_config_home
                              : !env_.home.empty()          ? env_.home + "/.config"
                                                            : std::string();
      if (!xdg.empty()) read_file(xdg + "/git/config", 0, each);
      if (!env_.home.empty()) read_file(env_.home + "/.gitconfig", 0, each);
    }
    read_file(repo_.common_dir + "config", 0, each);
    if (worktree_config) read_file(repo_.git_dir + "config.worktree", 0, each);
  }

 private:
  template <class Setting>
  void read_file(const std::string& path, int depth, Setting& setting) {
    std::string text;
    if (!common::read_file(path, text)) return;
    ConfigParser(text).each([&](std::string_view key, const ConfigValue& value) {
      setting(key, value);
      if (value.implicit || depth + 1 > kMaxIncludeDepth) return;
      bool include = key == kIncludePath;
      if (!include && key.starts_with(kIncludeIf) && key.ends_with(kPathName)) {
        const std::string_view condition =
            key.substr(kIncludeIf.size(), key.size() - kIncludeIf.size() - kPathName.size());
        include = holds(condition, path);
      }
      if (!include) return;
      auto target = expand_user(value.text, env_);
      if (!target || target->empty()) return;
      read_file(joined(directory_of(path), *target), depth + 1, setting);
    });
  }

  // Whether an includeIf condition holds, written in the file at `path`.
  bool holds(std::string_view condition, const std::string& path) const {
    constexpr std::string_view kGitdir = "gitdir:";
    constexpr std::string_view kGitdirFolded = "gitdir/i:";
    constexpr std::string_view kOnBranch = "onbranch:";
    if (condition.starts_with(kOnBranch)) {
      std::string pattern(condition.substr(kOnBranch.size()));
      if (pattern.ends_with('/')) pattern.append("**");
      std::string buffer;
      const auto head = first_line(repo_.git_dir + "HEAD", buffer);
      if (!head || !head->starts_with(kBranchPrefix)) return false;
      return glob_matches(pattern, std::string_view(*head).substr(kBranchPrefix.size()));
    }
    const bool folded = condition.starts_with(kGitdirFolded);
    if (!folded && !condition.starts_with(kGitdir)) return false;
    auto pattern =
        expand_user(condition.substr(folded ? kGitdirFolded.size() : kGitdir.size()), env_);
    if (!pattern) return false;
    if (pattern->starts_with("./")) {
      *pattern = directory_of(path) + pattern->substr(2);
    } else if (!pattern->starts_with('/')) {
      pattern->insert(0, "**/");
    }
    if (pattern->ends_with('/')) pattern->append("**");
    const std::string git_dir = without_slash(repo_.git_dir);
    return glob_matches(*pattern, git_dir, kMatchPathname | (folded ? kMatchFoldCase : 0));
  }

  const Repository& repo_;
  const GitEnvironment& env_;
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

}  // namespace

std::optional<std::string> real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

GitEnvironment GitEnvironment::of_process() {
  return {env_text("HOME"), env_text("XDG_CONFIG_HOME"), env_optional("GIT_CONFIG_GLOBAL"),
          env_optional("GIT_CONFIG_SYSTEM"), env_bool("GIT_CONFIG_NOSYSTEM")};
}

std::optional<Repository> repository_at(const std::string& dir, std::string& buffer) {
  const std::string dot = joined(dir, kDotGit);
  const auto status = common::status_at(AT_FDCWD, dot.c_str());
  if (!status) return std::nullopt;
  std::string git_dir;
  if (status->type == common::FileType::Directory) {
    if (!common::status_at(AT_FDCWD, joined(dot, "HEAD").c_str())) return std::nullopt;
    git_dir = dot;
  } else if (status->type == common::FileType::Regular) {
    auto line = first_line(dot, buffer);
    if (!line || !line->starts_with(kGitdirPrefix)) return std::nullopt;
    auto named = real_path(joined(dir, std::string_view(*line).substr(kGitdirPrefix.size())));
    if (!named) return std::nullopt;
    git_dir = *named;
  } else {
    return std::nullopt;
  }
  git_dir = with_slash(std::move(git_dir));
  // A linked work tree keeps its ignore file and configuration in the common one.
  std::string common = git_dir;
  if (auto named = first_line(git_dir + "commondir", buffer)) {
    if (auto real = real_path(joined(git_dir, *named))) common = with_slash(*real);
  }
  return Repository{with_slash(dir), std::move(git_dir), std::move(common)};
}

namespace {

// The nearest work tree at `dir` (absolute, real) or above it, within its file system.
std::optional<Repository> find_repository(std::string dir, std::string& buffer) {
  const auto start = common::status_at(AT_FDCWD, dir.c_str());
  if (!start) return std::nullopt;
  while (true) {
    if (auto repo = repository_at(dir, buffer)) return repo;
    if (dir == "/") return std::nullopt;
    const std::size_t slash = dir.rfind('/');
    std::string parent = slash == 0 ? std::string("/") : dir.substr(0, slash);
    const auto above = common::status_at(AT_FDCWD, parent.c_str());
    if (!above || above->device != start->device) return std::nullopt;
    dir = std::move(parent);
  }
}

}  // namespace

std::optional<ConfigValue> config_get(const Repository& repo, const GitEnvironment& env,
                                      std::string_view key) {
  std::optional<ConfigValue> found;
  ConfigReader(repo, env).read_all([&](std::string_view name, const ConfigValue& value) {
    if (name == key) found = value;
  });
  return found;
}

IgnoreConfig read_ignore_config(const Repository& repo, const GitEnvironment& env) {
  std::optional<ConfigValue> excludes;
  IgnoreConfig config;
  ConfigReader(repo, env).read_all([&](std::string_view name, const ConfigValue& value) {
    if (name == kExcludesFileKey) {
      // git refuses a path without a value, and keeps the one before it.
      if (!value.implicit) excludes = value;
    } else if (name == kIgnoreCaseKey) {
      config.ignore_case = config_bool(value);
    }
  });
  if (!excludes) {
    const std::string xdg = !env.xdg_config_home.empty() ? env.xdg_config_home
                            : !env.home.empty()          ? env.home + "/.config"
                                                         : std::string();
    if (!xdg.empty()) config.excludes_file = xdg + "/git/ignore";
  } else if (!excludes->text.empty()) {
    // git reads a relative path from the top of the work tree.
    if (auto path = expand_user(excludes->text, env))
      config.excludes_file = joined(repo.top, *path);
  }
  return config;
}

void Warnings::add(std::string line) {
  std::lock_guard lock(mutex_);
  lines_.push_back(std::move(line));
}

std::vector<std::string> Warnings::take() {
  std::lock_guard lock(mutex_);
  std::ranges::sort(lines_);
  lines_.erase(std::unique(lines_.begin(), lines_.end()), lines_.end());
  return std::exchange(lines_, {});
}

std::string too_large_warning(std::string_view shown) {
  std::string line("notesweep: warning: ");
  append_path_text(line, shown);
  return line + " is over 100 MiB; its patterns are not applied\n";
}

std::string symlink_warning(std::string_view shown) {
  std::string line("notesweep: warning: ");
  append_path_text(line, shown);
  return line + " is a symbolic link; its patterns are not applied\n";
}

common::FsResult<void> add_pattern_file(IgnoreList& list, int dir, const char* path, bool in_tree,
                                        std::string_view shown, std::string& buffer,
                                        Warnings* warnings) {
  auto fd = common::open_for_reading(dir, path, in_tree ? O_NOFOLLOW : 0);
  if (!fd) {
    if (is_resource_error(fd.error())) return std::unexpected(fd.error());
    if (in_tree && fd.error() == common::FsError::os(ELOOP) && warnings != nullptr) {
      warnings->add(symlink_warning(shown));
    }
    return {};
  }
  auto status = common::status_of(fd->get());
  if (!status) {
    if (is_resource_error(status.error())) return std::unexpected(status.error());
    return {};
  }
  if (status->type != common::FileType::Regular) return {};
  if (status->size > kMaxPatternFile) {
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
  const IgnoreConfig config = read_ignore_config(repo, env);
  auto rules = std::make_shared<WorkTreeRules>(config.ignore_case);
  const std::string exclude = repo.common_dir + "info/exclude";
  if (auto added = add_pattern_file(rules->info_exclude, AT_FDCWD, exclude.c_str(), false, exclude,
                                    buffer, warnings);
      !added) {
    return std::unexpected(added.error());
  }
  if (!config.excludes_file.empty()) {
    if (auto added = add_pattern_file(rules->excludes_file, AT_FDCWD, config.excludes_file.c_str(),
                                      false, config.excludes_file, buffer, warnings);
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
    end = rules.prefix.find('/', end) + 1;
  }
  return rules;
}

std::optional<std::string> work_tree_top(const std::string& dir) {
  auto real = real_path(dir);
  if (!real) return std::nullopt;
  std::string buffer;
  auto repo = find_repository(*real, buffer);
  if (!repo) return std::nullopt;
  return repo->top;
}

}  // namespace notesweep
