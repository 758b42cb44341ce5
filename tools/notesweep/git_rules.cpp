#include "git_rules.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <string_view>

#include "common/fs.hpp"
#include "common/text_lines.hpp"
#include "common/text_trim.hpp"
#include "todo_scanner.hpp"

namespace notesweep {

namespace {

// Found as git finds them; read by hand, as the rules need only these few files and the
// one setting, and a library for them would cost every run its loading.
constexpr std::string_view kDotGit = ".git";
constexpr std::string_view kGitdirPrefix = "gitdir: ";
constexpr std::string_view kCoreSection = "core";
constexpr std::string_view kExcludesFileKey = "excludesfile";  // as git folds its case

struct Repository {
  std::string top;         // the work tree, ending in "/"
  std::string common_dir;  // where info/exclude and the configuration are, ending in "/"
};

std::string joined(const std::string& dir, std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  std::string out = dir;
  if (!out.ends_with('/')) out.push_back('/');
  out.append(path);
  return out;
}

std::string with_slash(std::string dir) {
  if (!dir.ends_with('/')) dir.push_back('/');
  return dir;
}

// The first line of a small file, without its line ending; nothing where it cannot be read.
std::optional<std::string> first_line(const std::string& path, std::string& buffer) {
  if (!common::read_file(path, buffer)) return std::nullopt;
  std::string_view line(buffer);
  // Without a line feed, find gives npos and the whole text is the line; an empty file thus gives
  // an empty line, not nothing.
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

// The nearest ".git" at `dir` or above it (a directory with a HEAD, or a file naming the
// git directory), within the file system `dir` lies on.
std::optional<Repository> find_repository(std::string dir, std::string& buffer) {
  const auto start = common::status_at(AT_FDCWD, dir.c_str());
  if (!start) return std::nullopt;
  while (true) {
    const std::string dot = joined(dir, kDotGit);
    std::optional<std::string> git_dir;
    if (const auto status = common::status_at(AT_FDCWD, dot.c_str())) {
      if (status->type == common::FileType::Directory) {
        if (common::status_at(AT_FDCWD, joined(dot, "HEAD").c_str())) git_dir = dot;
      } else if (status->type == common::FileType::Regular) {
        auto line = first_line(dot, buffer);
        if (line && line->starts_with(kGitdirPrefix)) {
          git_dir = joined(dir, std::string_view(*line).substr(kGitdirPrefix.size()));
        }
      }
    }
    if (git_dir) {
      // A linked work tree keeps its ignore file and configuration in the common one.
      std::string common = *git_dir;
      if (auto named = first_line(joined(*git_dir, "commondir"), buffer)) {
        common = joined(*git_dir, *named);
      }
      return Repository{with_slash(dir), with_slash(common)};
    }
    if (dir == "/") return std::nullopt;
    const std::size_t slash = dir.rfind('/');
    std::string parent = slash == 0 ? std::string("/") : dir.substr(0, slash);
    const auto above = common::status_at(AT_FDCWD, parent.c_str());
    if (!above || above->device != start->device) return std::nullopt;
    dir = std::move(parent);
  }
}

bool env_true(const char* name) {
  const char* value = ::getenv(name);
  if (value == nullptr) return false;
  const std::string_view v(value);
  return !v.empty() && v != "0" && v != "false" && v != "no" && v != "off";
}

std::string lowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The value of a "key = value" line: quotes taken off, a comment outside them dropped.
std::string config_value(std::string_view text) {
  std::string value;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == '#' || c == ';')) {
      break;
    } else if (c == '\\' && i + 1 < text.size()) {
      value.push_back(text[++i]);
    } else {
      value.push_back(c);
    }
  }
  return std::string(common::trim(value));
}

// Sets `setting` to core.excludesFile where the configuration file sets it.
void read_setting(const std::string& path, std::string& buffer,
                  std::optional<std::string>& setting) {
  if (!common::read_file(path, buffer)) return;
  bool in_core = false;
  for (std::string_view line : common::Lines(buffer)) {
    line = common::trim(line);
    if (line.starts_with('[')) {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) continue;
      in_core = lowered(common::trim(line.substr(1, close - 1))) == kCoreSection;
      line = common::trim(line.substr(close + 1));  // "[core] key = value" on one line
    }
    if (!in_core || line.empty()) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (lowered(common::trim(line.substr(0, equals))) != kExcludesFileKey) continue;
    setting = config_value(line.substr(equals + 1));
  }
}

// Where core.excludesFile points, the last configuration file setting it winning, or git's
// default beside the user's configuration.
std::string excludes_file_path(const Repository& repo, std::string& buffer) {
  const char* home = ::getenv("HOME");
  const char* xdg = ::getenv("XDG_CONFIG_HOME");
  const std::string xdg_dir = xdg != nullptr && *xdg != '\0' ? std::string(xdg)
                              : home != nullptr              ? std::string(home) + "/.config"
                                                             : std::string();
  std::optional<std::string> setting;
  if (!env_true("GIT_CONFIG_NOSYSTEM")) read_setting("/etc/gitconfig", buffer, setting);
  if (!xdg_dir.empty()) read_setting(xdg_dir + "/git/config", buffer, setting);
  if (home != nullptr) read_setting(std::string(home) + "/.gitconfig", buffer, setting);
  read_setting(repo.common_dir + "config", buffer, setting);
  if (!setting) return xdg_dir.empty() ? std::string() : xdg_dir + "/git/ignore";
  if (setting->starts_with("~/") && home != nullptr) return std::string(home) + setting->substr(1);
  return joined(repo.top, *setting);
}

// Adds the file's lines; a file that is missing or unreadable adds none.
common::FsResult<void> add_file(IgnoreList& list, const std::string& path, std::string& buffer) {
  if (auto read = common::read_file(path, buffer); !read) {
    if (is_resource_error(read.error())) return read;
    return {};
  }
  list.add_file(buffer);
  return {};
}

}  // namespace

common::FsResult<std::optional<GitRules>> git_rules_for(const std::string& dir) {
  std::unique_ptr<char, decltype(&::free)> real(::realpath(dir.c_str(), nullptr), &::free);
  if (!real) {
    if (errno == ENOMEM) return std::unexpected(common::FsError::os(ENOMEM));
    return std::nullopt;
  }
  std::string buffer;
  const std::string dir_path = real.get();
  const auto repo = find_repository(dir_path, buffer);
  if (!repo) return std::nullopt;

  GitRules rules;
  rules.prefix = with_slash(dir_path).substr(std::min(repo->top.size(), dir_path.size() + 1));
  // Every directory from the top down to the scanned one's parent.
  for (std::size_t end = 0; end < rules.prefix.size();) {
    IgnoreList list;
    if (auto added = add_file(list, repo->top + rules.prefix.substr(0, end) + ".gitignore", buffer);
        !added) {
      return std::unexpected(added.error());
    }
    if (!list.empty()) rules.above.emplace_back(std::move(list), end);
    end = rules.prefix.find('/', end) + 1;
  }
  if (auto added = add_file(rules.info_exclude, repo->common_dir + "info/exclude", buffer);
      !added) {
    return std::unexpected(added.error());
  }
  if (const std::string path = excludes_file_path(*repo, buffer); !path.empty()) {
    if (auto added = add_file(rules.excludes_file, path, buffer); !added) {
      return std::unexpected(added.error());
    }
  }
  return rules;
}

}  // namespace notesweep
