#pragma once

// The threads of a walk that runs on more than one: subtrees are walked as tasks, each on
// one thread, while the thread that made the pool walks the top and then helps.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace notesweep {

// What one thread reuses from task to task: its read buffer and its getdents64 buffer.
struct Scratch {
  std::string buffer;
  std::string listing;
};

class TaskPool {
 public:
  // Move-only: a task owns what it works on.
  using Task = std::move_only_function<void(Scratch&)>;

  // `threads` counts the thread that makes the pool: threads - 1 more are started.
  explicit TaskPool(std::size_t threads);
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;
  ~TaskPool();

  std::size_t threads() const { return workers_.size() + 1; }
  void push(Task task);
  // Whether enough tasks wait already: a walk then goes on into the subtree itself.
  bool crowded() const;
  // Runs waiting tasks on this thread until none waits or runs.
  void wait(Scratch& scratch);

 private:
  void work(std::stop_token stop);

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable_any ready_;  // a task waits, or the pool stops
  std::condition_variable done_;       // a task ended
  std::vector<Task> waiting_;          // the last pushed runs first: the walk stays deep
  std::size_t running_ = 0;
  std::size_t idle_ = 0;
  std::vector<std::jthread> workers_;
};

}  // namespace notesweep
