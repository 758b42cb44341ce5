#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "common/fd.hpp"
#include "common/fs.hpp"

namespace common {

namespace {

std::string_view parent_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string_view name_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links in the last component, as opening the path would.
FsResult<std::string> follow_links(std::string path) {
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (hops == 40) return std::unexpected(FsError::os(ELOOP));
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(last_os_error());
    target.resize(static_cast<std::size_t>(n));
    if (target.starts_with('/') || path.find('/') == std::string::npos) {
      path = std::move(target);
    } else {
      path = std::string(parent_of(path)) + "/" + target;
    }
  }
}

// A temporary file beside `target`, created exclusively under an unpredictable name.
struct TempFile {
  std::string path;
  int fd;
};

FsResult<TempFile> create_temp_beside(const std::string& target) {
  std::string_view name = name_of(target);
  if (name.size() > 200) name = name.substr(0, 200);
  std::string prefix = std::string(parent_of(target)) + "/." + std::string(name) + ".";
  for (int attempt = 0;; ++attempt) {
    unsigned char random[8];
    if (::getrandom(random, sizeof random, 0) != sizeof random) {
      return std::unexpected(last_os_error());
    }
    std::string path = prefix;
    for (unsigned char byte : random) {
      static constexpr char kHex[] = "0123456789abcdef";
      path.push_back(kHex[byte >> 4]);
      path.push_back(kHex[byte & 15]);
    }
    path.append(".tmp");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return TempFile{std::move(path), fd};
    // A clash of random names is the only reason to try another name.
    if (errno != EEXIST || attempt == 16) return std::unexpected(last_os_error());
  }
}

// Writes over the file where it stands. What can refuse the write before the old content
// is touched is tried first (the file-size limit, room for a longer text), so that those
// failures leave the file whole; the file is cut to its new length last.
FsResult<void> write_in_place(int fd, std::string_view content) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::unexpected(last_os_error());
  const auto old_size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t new_size = content.size();
  rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      new_size > limit.rlim_cur) {
    return std::unexpected(FsError::os(EFBIG));
  }
  if (new_size > old_size) {
    const int code = ::posix_fallocate(fd, static_cast<off_t>(old_size),
                                       static_cast<off_t>(new_size - old_size));
    if (code != 0) {
      // Only the tail it may have added goes again.
      (void)::ftruncate(fd, static_cast<off_t>(old_size));
      return std::unexpected(FsError::os(code));
    }
  }
  for (std::uint64_t at = 0; at < new_size;) {
    ssize_t n = ::pwrite(fd, content.data() + at, new_size - at, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error());
    }
    at += static_cast<std::uint64_t>(n);
  }
  if (new_size < old_size && ::ftruncate(fd, static_cast<off_t>(new_size)) != 0) {
    return std::unexpected(last_os_error());
  }
  return {};
}

enum class Replace { Done, Failed, InPlace };

struct ReplaceOutcome {
  Replace how;
  std::optional<FsError> error;
};

// Writes the content to a temporary file and renames it over `target`. `existing` is the
// target's status when it exists. Asks for an in-place write where a rename could not keep
// what a direct write keeps.
ReplaceOutcome replace_via_temp(const std::string& target, std::string_view content,
                                const struct stat* existing) {
  auto temp = create_temp_beside(target);
  if (!temp) {
    int code = temp.error().code();
    if (existing != nullptr && (code == EACCES || code == EPERM)) return {Replace::InPlace, {}};
    return {Replace::Failed, temp.error()};
  }
  Fd fd(temp->fd);
  auto discard = [&](Replace how, std::optional<FsError> error) {
    ::unlink(temp->path.c_str());
    return ReplaceOutcome{how, error};
  };
  if (existing != nullptr) {
    if (::fchown(fd.get(), existing->st_uid, existing->st_gid) != 0) {
      return discard(Replace::InPlace, std::nullopt);
    }
    if (::fchmod(fd.get(), existing->st_mode & 07777) != 0) {
      return discard(Replace::InPlace, std::nullopt);
    }
  }
  if (auto written = write_all(fd.get(), content); !written) {
    return discard(Replace::Failed, written.error());
  }
  if (::fsync(fd.get()) != 0) return discard(Replace::Failed, last_os_error());
  if (auto closed = fd.close(); !closed) return discard(Replace::Failed, closed.error());
  if (::rename(temp->path.c_str(), target.c_str()) != 0) {
    int code = errno;
    // A sticky directory may refuse to replace a file that a direct write may change.
    if (existing != nullptr && (code == EACCES || code == EPERM)) {
      return discard(Replace::InPlace, std::nullopt);
    }
    return discard(Replace::Failed, FsError::os(code));
  }
  return {Replace::Done, std::nullopt};
}

}  // namespace

FsResult<void> write_file(const std::string& path, std::string_view content) {
  auto resolved = follow_links(path);
  if (!resolved) return std::unexpected(resolved.error());
  const std::string& target = *resolved;

  struct stat st;
  if (::stat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) return std::unexpected(last_os_error());
    ReplaceOutcome created = replace_via_temp(target, content, nullptr);
    if (created.how == Replace::Done) return {};
    return std::unexpected(*created.error);
  }
  if (S_ISDIR(st.st_mode)) return std::unexpected(FsError::os(EISDIR));

  // Opening for writing, without truncating, asks for exactly the permission a direct
  // write needs and changes nothing.
  Fd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return std::unexpected(last_os_error());
  // A device or pipe takes the bytes as they come; there is nothing to replace.
  if (!S_ISREG(st.st_mode)) return write_all(fd.get(), content);
  // Renaming would split a file with several names into two.
  if (st.st_nlink > 1) return write_in_place(fd.get(), content);

  ReplaceOutcome replaced = replace_via_temp(target, content, &st);
  switch (replaced.how) {
    case Replace::Done:
      return {};
    case Replace::InPlace:
      return write_in_place(fd.get(), content);
    case Replace::Failed:
      break;
  }
  return std::unexpected(*replaced.error);
}

}  // namespace common
