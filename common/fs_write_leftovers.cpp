// What stopped writes left: temporary files, removed, and backups, which stop the next write.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "common/fs_write_parts.hpp"

namespace common::write_parts {

namespace {

constexpr std::string_view kLeavingNotice =
    "Leaving a file that is no leftover of this user's runs: ";

// One directory that a write of the target may have left files in.
struct Place {
  const Directory& dir;
  std::string_view prefix;  // its path with the closing slash
  std::string_view stem;    // of the names of the write's own files there
  // Shared with other users (the temporary directory): only the user's own files count.
  bool shared;
};

// Whether a file of a leftover's name is one this run's writes could have left: a regular
// file of the user the process writes as or, beside the target and for root, which gives
// the files it makes their target's owner, of that owner.
bool is_own_leftover(const struct stat& st, const Place& place, const struct stat* target) {
  const uid_t self = ::geteuid();
  return S_ISREG(st.st_mode) &&
         (st.st_uid == self ||
          (!place.shared && self == 0 && target != nullptr && st.st_uid == target->st_uid));
}

// Looks through one place. A backup is an error naming it; with `clear`, temporary files are
// removed and anything else of such a name is left as it is, named on standard error where
// `tell`.
[[nodiscard]] FsResult<void> look_through(const Place& place, const std::string& file,
                                          const struct stat* target, bool clear, bool tell) {
  if (!place.dir.syncable) return {};  // not listable
  Listing listing;
  std::string scratch;
  if (!listing.read(place.dir.fd.get(), scratch)) return {};
  const std::string prefix(place.prefix);
  for (std::size_t at = 0, next = 0; at < listing.size(); at = next) {
    const Listing::Entry entry = listing.at(at, next);
    const bool backup = is_own_name(entry.view(), place.stem, kBackupSuffix);
    if (!backup && (!clear || !is_own_name(entry.view(), place.stem, kTempSuffix))) continue;
    struct stat st;
    const bool seen = sys().fstatat(place.dir.fd.get(), entry.name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!seen && errno == ENOENT) continue;
    if (backup) {
      // In a shared directory another user could put a name there to stop the write.
      if (seen && S_ISREG(st.st_mode) && (!place.shared || st.st_uid == ::geteuid())) {
        return std::unexpected(
            FsError::backup_left().with_path(prefix + entry.name).with_file(file));
      }
      continue;
    }
    if (!seen || !is_own_leftover(st, place, target)) {
      if (tell) say(kLeavingNotice, prefix + entry.name);
      continue;
    }
    if (sys().unlinkat(place.dir.fd.get(), entry.name, 0) != 0 && errno != ENOENT) {
      return std::unexpected(last_os_error().with_path(prefix + entry.name));
    }
  }
  return {};
}

// Looks through the temporary directory for what a write of the regular file `st` left
// there, if it can be opened at all: one that cannot holds no backup.
[[nodiscard]] FsResult<void> look_through_temp(std::string_view name, const struct stat& st,
                                               const std::string& file, bool clear) {
  std::string temp = temp_dir_path();
  Directory dir;
  if (!open_directory(temp, dir)) return {};
  if (!temp.ends_with('/')) temp.push_back('/');
  const std::string stem = own_stem(name, owner_tag(st));
  return look_through({dir, temp, stem, true}, file, &st, clear, false);
}

}  // namespace

std::string temp_dir_path() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
}

std::string owner_tag(const struct stat& st) {
  char tag[96];
  std::snprintf(tag, sizeof tag, "dev%llx-ino%llu-uid%u",
                static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino), static_cast<unsigned>(::geteuid()));
  return tag;
}

// Only under the target's lock, so that no running write loses its file.
FsResult<void> clear_leftovers(const Target& t, bool exists, bool tell) {
  const struct stat* target = exists ? &t.st : nullptr;
  if (auto beside = look_through({t.dir, t.prefix, t.stem, false}, t.path, target, true, tell);
      !beside) {
    return beside;
  }
  // Only a file that exists can have been written in place.
  return exists ? look_through_temp(t.name, t.st, t.path, true) : FsResult<void>{};
}

}  // namespace common::write_parts

namespace common {

FsResult<void> find_left_backup(const std::string& path) {
  using namespace write_parts;
  auto resolved = follow_links(path);
  if (!resolved) return {};  // as a write would meet it: not as a backup
  const std::string_view name = name_of(*resolved);
  struct stat st;
  if (sys().fstatat(AT_FDCWD, resolved->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode)) {
    return {};
  }
  // A backup is left only where no writer holds the file: a run at work on it holds its lock
  // (or a lease) for as long as its backup exists, and its own check under the lock follows.
  Fd held(sys().openat(AT_FDCWD, resolved->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
  if (!held.valid()) return {};  // a lease is a writer at work; anything else the read meets
  if (sys().flock(held.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) return {};
  Directory dir;
  if (!open_directory(parent_of(*resolved), dir)) return {};
  const std::string prefix = resolved->substr(0, resolved->size() - name.size());
  const std::string stem = own_stem(name);
  if (auto beside = look_through({dir, prefix, stem, false}, *resolved, &st, false, false);
      !beside) {
    return beside;
  }
  return look_through_temp(name, st, *resolved, false);
}

}  // namespace common
