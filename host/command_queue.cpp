#include "command_queue.h"

namespace pellory {

SerialQueue::SerialQueue(GMainContext* main) : main_(g_main_context_ref(main ? main : g_main_context_default())) {
  thread_ = std::thread([this] { loop(); });
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
  // A delivery still scheduled on the main context must not find this queue gone.
  while (GSource* source = g_main_context_find_source_by_user_data(main_, this)) g_source_destroy(source);
  g_main_context_unref(main_);
}

void SerialQueue::submit_erased(std::function<void()> work, std::function<void()> then) {
  {
    std::lock_guard guard(lock_);
    waiting_.push_back({std::move(work), std::move(then)});
  }
  changed_.notify_all();
}

void SerialQueue::drain() {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [this] { return waiting_.empty() && !busy_; });
}

void SerialQueue::loop() {
  std::unique_lock guard(lock_);
  for (;;) {
    changed_.wait(guard, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;  // stopping, and nothing left to run
    Item item = std::move(waiting_.front());
    waiting_.pop_front();
    busy_ = true;
    guard.unlock();
    item.work();
    item.work = nullptr;  // whatever it held goes here, on this thread
    guard.lock();
    busy_ = false;
    answered_.push_back(std::move(item.then));
    if (!delivery_scheduled_) {
      delivery_scheduled_ = true;
      GSource* source = g_idle_source_new();
      g_source_set_priority(source, G_PRIORITY_DEFAULT);
      g_source_set_callback(source, &SerialQueue::deliver, this, nullptr);
      g_source_attach(source, main_);
      g_source_unref(source);
    }
    changed_.notify_all();
  }
}

gboolean SerialQueue::deliver(gpointer data) {
  auto* self = static_cast<SerialQueue*>(data);
  for (;;) {
    std::function<void()> then;
    {
      std::lock_guard guard(self->lock_);
      if (self->answered_.empty()) {
        self->delivery_scheduled_ = false;
        return G_SOURCE_REMOVE;
      }
      then = std::move(self->answered_.front());
      self->answered_.pop_front();
    }
    then();
  }
}

SerialQueue& command_queue() {
  // Never destroyed: the process may end with the thread idle, and the window drains the queue
  // before it goes (see bridge.cpp).
  static SerialQueue* queue = new SerialQueue();
  return *queue;
}

}  // namespace pellory
