// The least a marker walk on N threads must do: each thread takes a directory, lists it
// with getdents64, hands its subdirectories to the others and reads each candidate whole as
// descriptor_floor does on one, with notesweep's buffer size. Prints the files and bytes it
// read.
//
// Usage: parallel_floor [--unshare] [THREADS]   (default: one per processor)
//   --unshare: each thread first takes a descriptor table of its own (unshare CLONE_FILES),
//   so open and close do not share one table's lock; subtrees go by path, opened by the
//   thread that lists them.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "floor_read.hpp"
#include "scan/type_selection.hpp"

namespace {

constexpr std::size_t kListing = std::size_t{64} << 10;

std::atomic<std::uint64_t> files_read{0};
std::atomic<std::uint64_t> bytes_read{0};

// Directories still to list, by path, and how many are listed or waiting.
std::mutex mutex;
std::condition_variable ready;
std::vector<std::string> waiting;
std::size_t unfinished = 0;
bool own_table = false;

void list(const std::string& path, std::vector<char>& listing, floor_read::Buffer& buffer) {
  const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (dir < 0) return;
  std::size_t used = 0;
  while (true) {
    if (listing.size() < used + kListing) listing.resize(used + kListing);
    long n = ::syscall(SYS_getdents64, dir, listing.data() + used, kListing);
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  std::vector<std::string> found;
  std::string child;
  for (std::size_t at = 0; at < used;) {
    const char* record = listing.data() + at;
    std::uint16_t length;
    std::memcpy(&length, record + 16, sizeof length);
    at += length;
    unsigned char type = static_cast<unsigned char>(record[18]);
    const char* name = record + 19;
    const std::string_view view = name;
    if (view == "." || view == "..") continue;
    if (type == DT_LNK || type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(dir, name, &st, 0) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    child.assign(path).append("/").append(view);
    if (type == DT_DIR) {
      if (!notesweep::is_skipped_directory(view)) found.push_back(child);
    } else if (type == DT_REG && notesweep::is_scanned_extension(view) &&
               !notesweep::is_excluded(child)) {
      std::uint64_t bytes = 0;
      if (!floor_read::read_whole(dir, name, buffer, bytes)) continue;
      files_read.fetch_add(1, std::memory_order_relaxed);
      bytes_read.fetch_add(bytes, std::memory_order_relaxed);
    }
  }
  ::close(dir);
  if (found.empty()) return;
  std::scoped_lock lock(mutex);
  unfinished += found.size();
  for (std::string& path : found) waiting.push_back(std::move(path));
  ready.notify_all();
}

void work() {
  if (own_table && ::unshare(CLONE_FILES) != 0) {
    std::perror("unshare(CLONE_FILES)");
    std::exit(1);
  }
  std::vector<char> listing;
  floor_read::Buffer buffer;
  std::unique_lock lock(mutex);
  while (true) {
    ready.wait(lock, [] { return !waiting.empty() || unfinished == 0; });
    if (waiting.empty()) return;
    std::string path = std::move(waiting.back());
    waiting.pop_back();
    lock.unlock();
    list(path, listing, buffer);
    lock.lock();
    if (--unfinished == 0) ready.notify_all();
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t threads = std::thread::hardware_concurrency();
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) threads = CPU_COUNT(&set);
  int at = 1;
  if (at < argc && std::string_view(argv[at]) == "--unshare") {
    own_table = true;
    ++at;
  }
  if (at < argc) threads = std::strtoul(argv[at], nullptr, 10);
  if (threads == 0) threads = 1;
  waiting.push_back("..");
  unfinished = 1;
  std::vector<std::thread> pool;
  for (std::size_t i = 1; i < threads; ++i) pool.emplace_back(work);
  work();
  for (std::thread& thread : pool) thread.join();
  std::printf("read_files=%llu read_bytes=%llu\n",
              static_cast<unsigned long long>(files_read.load()),
              static_cast<unsigned long long>(bytes_read.load()));
  return 0;
}
