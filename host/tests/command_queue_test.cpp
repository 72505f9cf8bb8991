// The commands' queue: one at a time, in order, off the main thread, answered in order on it.
#include "command_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace pellory {
namespace {

void run_until(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

TEST(CommandQueueTest, RunsAndAnswersInTheOrderOfArrival) {
  SerialQueue queue;
  std::mutex lock;
  std::vector<int> ran;
  std::vector<int> answered;
  const auto main_thread = std::this_thread::get_id();
  for (int i = 0; i < 6; ++i) {
    // Earlier items take longer: an item that overtook another would show.
    queue.submit<int>(
        [&, i] {
          EXPECT_NE(std::this_thread::get_id(), main_thread);
          std::this_thread::sleep_for(std::chrono::milliseconds(30 - 5 * i));
          std::lock_guard guard(lock);
          ran.push_back(i);
          return i;
        },
        [&](int n) {
          EXPECT_EQ(std::this_thread::get_id(), main_thread);
          answered.push_back(n);
        });
  }
  run_until([&] { return answered.size() == 6; });
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(answered, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(CommandQueueTest, TheMainLoopRunsWhileWorkIsUnderWay) {
  SerialQueue queue;
  std::atomic<bool> released = false;
  bool answer = false;
  bool answered = false;
  // The work waits for the main loop to release it; were it run on the main thread, nothing
  // would, and it would give up.
  queue.submit<bool>(
      [&released] {
        for (int i = 0; i < 500 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return released.load();
      },
      [&](bool r) {
        answer = r;
        answered = true;
      });
  g_timeout_add(20, [](gpointer flag) {
    static_cast<std::atomic<bool>*>(flag)->store(true);
    return G_SOURCE_REMOVE;
  }, &released);
  run_until([&] { return answered; });
  EXPECT_TRUE(answer);
}

TEST(CommandQueueTest, DrainWaitsForEverythingQueued) {
  SerialQueue queue;
  std::atomic<int> done = 0;
  for (int i = 0; i < 3; ++i)
    queue.submit<int>(
        [&done] {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          return ++done;
        },
        [](int) {});
  queue.drain();
  EXPECT_EQ(done, 3);
}

}  // namespace
}  // namespace pellory
