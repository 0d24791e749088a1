/*
 * Codes segments on a fixed set of threads fed from one mutex-guarded queue; each job travels with
 * a promise, which its worker fulfils with the coded bits or the exception thrown.
 */
#include "lh5enc/segment_pool.h"

#include <algorithm>

SegmentPool::SegmentPool(unsigned threads, const Lh5Options& options) {
  // An unknown processor count is reported as 0, which the clamp makes one worker.
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
  for (unsigned i = 0; i < threads; i++) workers_.emplace_back([this, options] { Work(options); });
}

SegmentPool::~SegmentPool() {
  {
    // Set under the lock, so that a worker about to sleep cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (std::thread& t : workers_) t.join();
}

std::future<Lh5Bits> SegmentPool::Submit(Lh5Job job, std::vector<uint8_t> output) {
  std::future<Lh5Bits> result;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(Task{std::move(job), std::move(output), {}});
    // Taken before unlocking, as a worker may then move the task away at once.
    result = tasks_.back().result.get_future();
  }
  ready_.notify_one();
  return result;
}

void SegmentPool::Work(Lh5Options options) {
  Lh5SegmentCoder coder(options);
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (stopping_) return;  // what is left is waited for by no one
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      Lh5Bits bits;
      bits.bytes = std::move(task.output);
      coder.Code(task.job, bits);
      bits.spent = std::move(task.job.bytes);
      task.result.set_value(std::move(bits));
    } catch (...) {
      task.result.set_exception(std::current_exception());
    }
  }
}
