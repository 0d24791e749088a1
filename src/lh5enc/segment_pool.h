// Worker threads that code LH5 segments, each with a coder of its own. Jobs
// are taken in the order given; each result comes back through its future.
#pragma once
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "lh5enc/lh5_encoder.h"

class SegmentPool {
 public:
  // threads 0: one per processor.
  explicit SegmentPool(unsigned threads = 0, const Lh5Options& options = Lh5Options());
  ~SegmentPool();
  SegmentPool(const SegmentPool&) = delete;
  SegmentPool& operator=(const SegmentPool&) = delete;

  // output: a buffer to code into (its room is kept), or an empty one.
  std::future<Lh5Bits> Submit(Lh5Job job, std::vector<uint8_t> output = {});
  unsigned Threads() const { return static_cast<unsigned>(workers_.size()); }

 private:
  struct Task {
    Lh5Job job;
    std::vector<uint8_t> output;
    std::promise<Lh5Bits> result;
  };
  void Work(Lh5Options options);

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};
