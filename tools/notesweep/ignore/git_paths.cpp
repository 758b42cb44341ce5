/*
 * Small helpers that turn the paths git writes into ones the system can open, by joining,
 * trimming, expanding "~" and resolving links. They keep no state of their own: first_line reads
 * through the caller's buffer, and expand_user asks the passwd database only for a named user. A
 * lookup that fails gives nothing instead of a guess.
 */
#include "ignore/git_paths.hpp"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "common/fs.hpp"

namespace notesweep {

namespace {

// Room for one passwd entry's strings; doubled while the system asks for more.
constexpr std::size_t kEntryRoom = 1024;
constexpr std::size_t kMostEntryRoom = std::size_t{1} << 20;

std::optional<std::string> home_of(const std::string& user) {
  std::vector<char> room(kEntryRoom);
  passwd entry{};
  passwd* found = nullptr;
  while (true) {
    const int failed = ::getpwnam_r(user.c_str(), &entry, room.data(), room.size(), &found);
    if (failed == ERANGE && room.size() < kMostEntryRoom) {
      room.resize(room.size() * 2);
      continue;
    }
    // An unknown user is no error code but a zero return with `found` null, so both are tested;
    // ERANGE at the 1 MiB bound ends here too.
    if (failed != 0 || found == nullptr || found->pw_dir == nullptr) return std::nullopt;
    // pw_dir points into `room`, so the text must be copied before `room` goes.
    return std::string(found->pw_dir);
  }
}

}  // namespace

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

std::optional<std::string> first_line(const std::string& path, std::string& buffer) {
  if (!common::read_file(path, buffer)) return std::nullopt;
  std::string_view line(buffer);
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

std::optional<std::string> expand_user(std::string_view path, std::string_view home) {
  if (!path.starts_with('~')) return std::string(path);
  const std::size_t slash = path.find('/');
  // In "~bob/x" the slash is at 4, so the user is the 3 bytes "bob" and the rest is "/x"; a bare
  // "~" leaves both empty.
  const std::string_view user =
      path.substr(1, slash == std::string_view::npos ? path.npos : slash - 1);
  const std::string_view rest = slash == std::string_view::npos ? "" : path.substr(slash);
  if (user.empty()) {
    if (home.empty()) return std::nullopt;
    return std::string(home) + std::string(rest);
  }
  auto dir = home_of(std::string(user));
  if (!dir) return std::nullopt;
  return *dir + std::string(rest);
}

std::optional<std::string> real_path(const std::string& path) {
  // realpath given no buffer allocates its result with malloc, so free must release it.
  std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

}  // namespace notesweep
