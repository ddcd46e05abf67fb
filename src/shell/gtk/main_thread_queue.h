#pragma once

// Work posted to the GTK main loop from any thread, run there in the order it was posted.
// post() and close() may be called from any thread; mutex_ guards the queue and the flags, and
// is never held while work runs.

#include "common/result.h"

#include <deque>
#include <functional>
#include <mutex>

namespace tarrymark::gtk {

class MainThreadQueue {
 public:
  MainThreadQueue() = default;
  ~MainThreadQueue();
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  // Fails once the queue is closed: the loop has ended and nothing would run the work.
  Result<void> post(std::function<void()> work);
  // Drops what is still queued and refuses later work.
  void close();

 private:
  static int run_pending(void* self);

  std::mutex mutex_;
  std::deque<std::function<void()>> pending_;
  bool scheduled_ = false;
  bool closed_ = false;
  unsigned source_id_ = 0;
};

}  // namespace tarrymark::gtk
