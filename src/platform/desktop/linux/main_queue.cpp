#include "platform/desktop/linux/main_queue.hpp"

#include <glib.h>

namespace vekora::platform::linux_desktop {

MainQueue::MainQueue() : main_(std::this_thread::get_id()) {}

Error MainQueue::loop_gone() { return Error("the main loop is not running"); }

bool MainQueue::post(std::function<void()> job) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    jobs_.push_back(std::move(job));
    schedule = !scheduled_;
    scheduled_ = true;
  }
  if (schedule) {
    // The source keeps the queue alive until it is removed.
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, new std::shared_ptr<MainQueue>(shared_from_this()),
                    [](gpointer p) { delete static_cast<std::shared_ptr<MainQueue>*>(p); });
  }
  return true;
}

int MainQueue::drain(void* data) {
  MainQueue& self = **static_cast<std::shared_ptr<MainQueue>*>(data);
  // Only the jobs already queued: jobs posting jobs must not starve the toolkit's events.
  std::size_t count;
  {
    std::lock_guard lock(self.mutex_);
    count = self.jobs_.size();
  }
  for (; count > 0; --count) {
    std::function<void()> job;
    {
      std::lock_guard lock(self.mutex_);
      if (self.jobs_.empty()) break;
      job = std::move(self.jobs_.front());
      self.jobs_.pop_front();
    }
    job();
  }
  std::lock_guard lock(self.mutex_);
  if (self.jobs_.empty()) {
    self.scheduled_ = false;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

void MainQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(jobs_);
  }
  // Destroyed outside the lock: a dropped job's captures may post again (and be refused).
}

}  // namespace vekora::platform::linux_desktop
