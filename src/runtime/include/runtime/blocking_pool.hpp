// Threads for jobs that block (typing with its pauses, file and library calls). A job never
// waits for a free thread: the pool grows up to its limit, and threads stay for reuse.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vekora::rt {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 64) : max_threads_(max_threads) {}
  ~BlockingPool() { shutdown(); }

  void submit(std::function<void()> job);
  // Runs the queued jobs to their end, then joins the threads.
  void shutdown();

 private:
  void worker();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t max_threads_;
  bool stopping_ = false;
};

}  // namespace vekora::rt
