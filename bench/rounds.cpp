// Runs a group of commands in interleaved rounds and appends one line per run to RESULTS:
// "NAME ROUND MICROSECONDS PEAK-KB CPU-MILLISECONDS". A round runs every command once, each
// round starting at another command and every other round in reverse order, so that none
// always follows the same one. Timed from fork to the end of wait4, whose usage gives the
// peak memory and the CPU time: no timer process of its own dilutes a run of a few
// milliseconds.
//
// Usage: rounds ROUNDS SPEC RESULTS
//   SPEC: one command a line, its fields separated by tabs: name, working directory, the
//   file its standard output goes to, the program and its arguments. Its standard error
//   goes to RESULTS.stderr. Round 0 is a warm-up and is not written. A command that fails
//   ends the whole run with status 1.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Command {
  std::string name;
  std::string directory;
  std::string output;
  std::vector<std::string> argv;
};

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (true) {
    const std::size_t tab = line.find('\t', at);
    out.push_back(line.substr(at, tab - at));
    if (tab == std::string::npos) return out;
    at = tab + 1;
  }
}

long long now_us() {
  timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// Runs one command; false where it could not start or did not exit with status 0.
bool run(const Command& command, int error_fd, FILE* results, int round) {
  std::vector<char*> argv;
  for (const std::string& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const long long start = now_us();
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int out = ::open(command.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || ::chdir(command.directory.c_str()) != 0) ::_exit(127);
    ::dup2(out, 1);
    ::dup2(error_fd, 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return false;
  const long long took = now_us() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  const long long cpu_us = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL +
                           usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  if (round > 0) {
    std::fprintf(results, "%s %d %lld %ld %lld\n", command.name.c_str(), round, took,
                 usage.ru_maxrss, cpu_us / 1000);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: rounds ROUNDS SPEC RESULTS\n", stderr);
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  std::vector<Command> commands;
  std::ifstream spec(argv[2]);
  for (std::string line; std::getline(spec, line);) {
    if (line.empty()) continue;
    std::vector<std::string> f = fields(line);
    if (f.size() < 4) {
      std::fprintf(stderr, "rounds: a line of %s has fewer than four fields\n", argv[2]);
      return 2;
    }
    commands.push_back({f[0], f[1], f[2], {f.begin() + 3, f.end()}});
  }
  FILE* results = std::fopen(argv[3], "a");
  const std::string errors = std::string(argv[3]) + ".stderr";
  const int error_fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (results == nullptr || error_fd < 0 || commands.empty()) {
    std::fputs("rounds: cannot open the results or read the commands\n", stderr);
    return 2;
  }
  const std::size_t n = commands.size();
  for (int round = 0; round <= rounds; ++round) {
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t step = round % 2 == 0 ? k : n - 1 - k;
      const Command& command = commands[(step + static_cast<std::size_t>(round)) % n];
      if (!run(command, error_fd, results, round)) {
        std::fprintf(stderr, "rounds: %s failed (see %s)\n", command.name.c_str(), errors.c_str());
        return 1;
      }
    }
    std::fflush(results);
  }
  return 0;
}
