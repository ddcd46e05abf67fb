/*
 * Runs posted closures on the GLib main loop through a single idle source that exists only while
 * work is pending. post appends under the mutex and adds the source if none is scheduled;
 * run_pending pops and runs one closure at a time with the mutex released; close shuts the queue
 * and removes the source.
 */
#include "shell/gtk/main_thread_queue.h"

#include <glib.h>

namespace tarrymark::gtk {

MainThreadQueue::~MainThreadQueue() {
  close();
}

Result<void> MainThreadQueue::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (closed_) return Error{"the event loop has ended"};
  pending_.push_back(std::move(work));
  if (!scheduled_) {
    // One idle source drains the whole queue, so posted work keeps its order even when the main
    // thread posts too.
    scheduled_ = true;
    source_id_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainThreadQueue::run_pending, this, nullptr);
  }
  return {};
}

void MainThreadQueue::close() {
  // Dropped closures are destroyed at the end of the function, after the mutex is released.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    dropped.swap(pending_);
    if (scheduled_) g_source_remove(source_id_);
    scheduled_ = false;
  }
}

int MainThreadQueue::run_pending(void* self) {
  auto* queue = static_cast<MainThreadQueue*>(self);
  while (true) {
    std::function<void()> work;
    {
      std::lock_guard lock(queue->mutex_);
      if (queue->pending_.empty() || queue->closed_) {
        queue->scheduled_ = false;
        // With scheduled_ false, the next post adds a fresh idle source.
        return G_SOURCE_REMOVE;
      }
      work = std::move(queue->pending_.front());
      queue->pending_.pop_front();
    }
    // Work runs outside the lock, so it may post more, and that work is drained in this same pass.
    work();
  }
}

}  // namespace tarrymark::gtk
