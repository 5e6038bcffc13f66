#include "framework/worker.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace fw {

// Threads are detached and keep the queue alive themselves: a task that blocks
// (a dialog, a connect) must never hold up the program's exit.
struct TaskQueue {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  std::string name;
  std::size_t threads = 1;
  bool started = false;

  static void serve(std::shared_ptr<TaskQueue> q) {
    pthread_setname_np(pthread_self(), q->name.substr(0, 15).c_str());
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(q->mutex);
        q->wake.wait(lock, [&] { return !q->tasks.empty(); });
        task = std::move(q->tasks.front());
        q->tasks.pop_front();
      }
      task();
    }
  }
};

TaskPool::TaskPool(std::string name, std::size_t threads) : queue_(std::make_shared<TaskQueue>()) {
  queue_->name = std::move(name);
  queue_->threads = threads ? threads : 1;
}

void TaskPool::post(std::function<void()> fn) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->tasks.push_back(std::move(fn));
    if (!queue_->started) {
      queue_->started = true;
      for (std::size_t i = 0; i < queue_->threads; ++i) std::thread(TaskQueue::serve, queue_).detach();
    }
  }
  queue_->wake.notify_one();
}

}  // namespace fw
