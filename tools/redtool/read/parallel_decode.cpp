#include "redtool/read/parallel_decode.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "decompress/decompress.h"
#include "redtool/progress.h"

namespace {

constexpr size_t kAheadPerWorker = 8;
constexpr size_t kMostWorkers = 64;  // each has a reader (an open file) and a decompressor
// Files in flight each hold a descriptor open, and a temporary name, where
// one is used, takes a slot of the signal handler's fixed table
// (redtool/interrupt_cleanup.h): stay well inside both limits.
constexpr size_t kMostInFlight = 128;

using Window = std::vector<uint8_t>;

// One member's work as a worker left it.
struct Done {
  MemberProduct product;
  std::exception_ptr fault;
  LibraryReader::WindowUse use;
  Window window;  // the worker's window afterwards, when it decoded
};

Done Run(const MemberWork& work, size_t index, LibraryReader& reader, ProgressBar* bar,
         uint64_t offset) {
  Done d;
  LibraryReader::TakeWindowUse();  // a work that does not decode leaves none
  try {
    d.product = work(index, reader, bar, offset);
  } catch (...) {
    d.fault = std::current_exception();
  }
  d.use = LibraryReader::TakeWindowUse();
  if (d.use.decoded && DecompressWindow() != nullptr) {
    d.window.assign(DecompressWindow(), DecompressWindow() + kLh5WindowSize);
  }
  return d;
}

// The members in flight: a ring of slots, member i in slot i % size, filled
// by the workers and emptied by the publisher in order.
class Flight {
 public:
  Flight(size_t count, size_t slots) : count_(count), slots_(slots) {}

  // The next member for a worker, once there is room for it; nullopt at the
  // end or after a stop.
  std::optional<size_t> Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return stopped_ || next_ >= count_ || next_ < published_ + slots_.size(); });
    if (stopped_ || next_ >= count_) return std::nullopt;
    return next_++;
  }
  void Put(size_t index, Done&& done, uint64_t storedBytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_[index % slots_.size()] = std::move(done);
    doneBytes_ += storedBytes;
    ready_.notify_all();
  }
  // Member index's result, waiting for it; moves the bar meanwhile.
  Done Wait(size_t index, ProgressBar* bar) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (bar) bar->Set(doneBytes_);
      std::optional<Done>& slot = slots_[index % slots_.size()];
      if (slot) {
        Done d = std::move(*slot);
        slot.reset();
        published_ = index + 1;
        room_.notify_all();
        return d;
      }
      ready_.wait(lock);
    }
  }
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    room_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable room_, ready_;
  const size_t count_;
  std::vector<std::optional<Done>> slots_;
  size_t next_ = 0;
  size_t published_ = 0;
  uint64_t doneBytes_ = 0;
  bool stopped_ = false;
};

// The window a sequential run would hold after a member that a worker
// decoded from another window without reaching before its start: the bytes
// the member wrote (all of the window once it has made a whole window's
// worth; a smaller member writes only its first positions, from 0), and the
// real window's bytes elsewhere.
void FollowWindow(Window& real, const Window& worker, uint32_t expanded) {
  const size_t written = std::min<size_t>(expanded, kLh5WindowSize);
  std::memcpy(real.data(), worker.data(), written);
}

}  // namespace

unsigned DecodeWorkers(std::optional<unsigned> requested) {
  if (requested) return std::max(1u, *requested);
  // The processors this process may run on (taskset, a container's share),
  // not all of the machine's: more threads than those only take turns.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    return std::max(1, CPU_COUNT(&allowed));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace {
// Members from..end one after the other on the calling thread, the first
// from the given window (later ones from what the decompressor then holds).
void DecodeRest(LibraryReader& reader, const std::vector<LibraryMember>& members, size_t from,
                const Window* window, const MemberWork& work, const MemberPublish& publish,
                ProgressBar* bar, uint64_t done) {
  LibraryReader::StartNextDecodeFrom(window ? window->data() : nullptr);
  for (size_t i = from; i < members.size(); i++) {
    Done d = Run(work, i, reader, bar, done);
    publish(i, std::move(d.product), d.fault);
    done += members[i].header.storedSize;
    if (bar) bar->Set(done);
  }
  LibraryReader::StartNextDecodeFrom(nullptr);
}
// Grows the process's descriptor table, while the calling thread is its only
// user, so that it holds `more` descriptors beyond those open now. The kernel
// grows the table when a descriptor past its end is opened, and while threads
// share it each growth waits for an RCU grace period: milliseconds each, tens
// on a busy machine, a whole run's worth of small members. Files in flight
// hold their descriptors until they are placed. A table that cannot grow so
// far is left as it is: the run is only slower.
void ReserveDescriptors(size_t more) {
  const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (probe < 0) return;
  const int far = fcntl(probe, F_DUPFD_CLOEXEC, probe + static_cast<int>(more));
  if (far >= 0) close(far);
  close(probe);
}

}  // namespace

void DecodeInOrder(LibraryReader& reader, const std::vector<LibraryMember>& members,
                   unsigned workers, const MemberWork& work, const MemberPublish& publish,
                   ProgressBar* bar) {
  if (workers <= 1 || members.size() <= 1) {
    DecodeRest(reader, members, 0, nullptr, work, publish, bar, 0);
    return;
  }

  // Every worker's reader is opened here, before any thread starts: a file
  // that cannot be opened again fails the run as the first open would.
  const size_t threads = std::min<size_t>({workers, members.size(), kMostWorkers});
  std::vector<std::unique_ptr<LibraryReader>> readers;
  for (size_t t = 0; t < threads; t++) readers.push_back(reader.Another());

  const size_t inFlight = std::min(kMostInFlight, threads * kAheadPerWorker);
  ReserveDescriptors(threads + inFlight);
  auto flight = std::make_unique<Flight>(members.size(), inFlight);
  std::vector<std::thread> pool;
  for (size_t t = 0; t < threads; t++) {
    pool.emplace_back([&, t] {
      while (std::optional<size_t> i = flight->Take()) {
        Done d = Run(work, *i, *readers[t], nullptr, 0);
        flight->Put(*i, std::move(d), members[*i].header.storedSize);
      }
    });
  }
  // Stops the workers and drops what they made (their files).
  const auto stopAll = [&] {
    flight->Stop();
    for (std::thread& th : pool) th.join();
    pool.clear();
    flight.reset();
  };

  Window real(kLh5WindowSize, 0);  // what the decompressor starts a run with
  uint64_t done = 0;
  try {
    for (size_t i = 0; i < members.size(); i++) {
      Done d = flight->Wait(i, bar);
      if (d.fault) {
        // A fault is met as one thread meets it: with nothing of the later
        // members on the disk (a full disk fills differently with them) and
        // from the real window. The rest of the run is then on one thread.
        d = Done{};
        stopAll();
        DecodeRest(reader, members, i, &real, work, publish, bar, done);
        return;
      }
      if (d.use.decoded && d.use.reachedBefore) {
        d.product.reset();  // its file goes before the new one is made
        LibraryReader::StartNextDecodeFrom(real.data());
        d = Run(work, i, reader, nullptr, 0);
        LibraryReader::StartNextDecodeFrom(nullptr);
        if (d.use.decoded) real = d.window;
      } else if (d.use.decoded) {
        FollowWindow(real, d.window, members[i].header.expandedSize);
      }
      publish(i, std::move(d.product), d.fault);
      done += members[i].header.storedSize;
    }
  } catch (...) {
    if (flight) stopAll();
    throw;
  }
  stopAll();
}
