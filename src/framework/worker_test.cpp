/*
 * Checks the order of an ordered worker and the independence of a pool's threads; promises, not
 * sleeps, tell the tests when to go on.
 */
#include "framework/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

namespace fw {
namespace {

TEST(OrderedWorker, RunsTasksOneAtATimeInOrder) {
  OrderedWorker worker("test");
  std::mutex m;
  std::vector<int> seen;
  std::atomic<int> running{0}, overlap{0};
  std::promise<void> done;
  for (int i = 0; i < 200; ++i)
    worker.post([&, i] {
      // fetch_add gives the count before it, so anything but 0 means another task is inside.
      if (running.fetch_add(1) != 0) overlap++;
      {
        std::lock_guard lock(m);
        seen.push_back(i);
      }
      running.fetch_sub(1);
      if (i == 199) done.set_value();
    });
  done.get_future().wait();
  EXPECT_EQ(overlap.load(), 0);
  ASSERT_EQ(seen.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
}

TEST(TaskPool, ABlockedTaskDoesNotHoldUpTheOthers) {
  TaskPool pool("test", 2);
  std::promise<void> release, second;
  // A shared future makes the lambda copyable, which std::function requires.
  pool.post([f = release.get_future().share()] { f.wait(); });
  pool.post([&] { second.set_value(); });
  second.get_future().wait();  // would hang with a single thread
  release.set_value();
}

}  // namespace
}  // namespace fw
