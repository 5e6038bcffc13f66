// Executors for command bodies that must not hold up the window: an ordered
// worker runs its tasks one at a time in the order posted; a pool runs them
// side by side.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace fw {

struct TaskQueue;

class TaskPool {
 public:
  // Threads start with the first task.
  TaskPool(std::string name, std::size_t threads);
  void post(std::function<void()> fn);

 private:
  std::shared_ptr<TaskQueue> queue_;
};

// One thread: tasks run in the order they were posted.
class OrderedWorker : public TaskPool {
 public:
  explicit OrderedWorker(std::string name) : TaskPool(std::move(name), 1) {}
};

}  // namespace fw
