// The order in which the bridge's commands run: one at a time, in the order they arrive, on a
// thread of their own, so that a long one (a backup's passphrase derivation) never holds up the
// window. Each command's answer is given back on the main thread, in the same order.
#pragma once

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace pellory {

class SerialQueue {
 public:
  // Answers are delivered through `main`'s event loop (nullptr: the default context).
  explicit SerialQueue(GMainContext* main = nullptr);
  // Runs what is still queued, then stops the thread. Answers not yet delivered are dropped.
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // Runs `work` on the queue's thread after everything submitted before it, then `then` with
  // its result on the main context. `work` must hold nothing that belongs to the main thread;
  // `then` is run and destroyed on the main thread only.
  template <typename R>
  void submit(std::function<R()> work, std::function<void(R)> then) {
    auto result = std::make_shared<std::optional<R>>();
    submit_erased([work = std::move(work), result] { *result = work(); },
                  [then = std::move(then), result] { then(std::move(**result)); });
  }

  // Blocks until everything submitted so far has run (its answer may still be on its way).
  void drain();

 private:
  struct Item {
    std::function<void()> work;
    std::function<void()> then;
  };
  void submit_erased(std::function<void()> work, std::function<void()> then);
  void loop();
  static gboolean deliver(gpointer self);

  GMainContext* main_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Item> waiting_;
  std::deque<std::function<void()>> answered_;
  bool busy_ = false;
  bool stopping_ = false;
  bool delivery_scheduled_ = false;
  std::thread thread_;
};

// The queue of the window's commands and of the host services that touch the store.
SerialQueue& command_queue();

}  // namespace pellory
