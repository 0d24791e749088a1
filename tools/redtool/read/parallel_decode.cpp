#include "redtool/read/parallel_decode.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "decompress/decompress.h"
#include "format/pieces.h"
#include "redtool/progress.h"
#include "redtool/usable_processors.h"

namespace {

// Members ahead per worker: the calling thread tops the ring up when half of
// it is free and wakes the idle workers once for all of that half, so that a
// library of small members costs few wake-ups.
constexpr size_t kAheadPerWorker = 32;
constexpr size_t kMostWorkers = 64;  // each has a reader (an open file) and a decompressor
// Files in flight each hold a descriptor open, and a temporary name, where
// one is used, takes a slot of the signal handler's fixed table
// (redtool/interrupt_cleanup.h): stay well inside both limits (the usual
// 1024 descriptors, 4096 slots).
constexpr size_t kMostInFlight = 256;

using Window = std::vector<uint8_t>;

// One member's work as a worker left it.
struct Done {
  MemberProduct product;
  std::exception_ptr fault;
  LibraryReader::WindowUse use;
  Window window;  // the worker's window afterwards, when it decoded
};

// wholeWindow: keep all of the window afterwards; else only the positions
// the member wrote, all that FollowWindow reads.
Done Run(const MemberWork& work, const LibraryMember& member, LibraryReader& reader,
         ProgressBar* bar, uint64_t offset, bool wholeWindow = true) {
  Done d;
  LibraryReader::TakeWindowUse();  // a work that does not decode leaves none
  try {
    d.product = work(member, reader, bar, offset);
  } catch (...) {
    d.fault = std::current_exception();
  }
  d.use = LibraryReader::TakeWindowUse();
  if (d.use.decoded && DecompressWindow() != nullptr) {
    const size_t kept =
        wholeWindow ? kLh5WindowSize : std::min<size_t>(member.header.expandedSize, kLh5WindowSize);
    d.window.assign(DecompressWindow(), DecompressWindow() + kept);
  }
  return d;
}

// The members in flight: a ring of slots, member i in slot i % size. The
// calling thread announces members as the feed gives them, workers take and
// fill them, and the calling thread empties them in order. Small members go
// to the workers too: their file work (creating, writing, dating the file)
// costs more than their decoding, and only the workers can share it out.
class Flight {
 public:
  explicit Flight(size_t slots) : slots_(slots) {}

  size_t Slots() const { return slots_.size(); }
  // How many more members the ring can take now. Room and Announced are the
  // calling thread's: it alone changes the counts they read, so they need
  // no lock.
  size_t Room() const { return published_ + slots_.size() - announced_; }
  void Announce(const std::vector<LibraryMember>& members) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const LibraryMember& member : members) {
      slots_[announced_ % slots_.size()] = Slot{member, std::nullopt};
      announced_++;
    }
    if (!members.empty() && idle_ > 0) room_.notify_all();
  }
  // The feed has given its last member.
  void EndFeed() {
    std::lock_guard<std::mutex> lock(mutex_);
    fedAll_ = true;
    room_.notify_all();
  }
  size_t Announced() const { return announced_; }
  // An announced member that is not yet published.
  LibraryMember Member(size_t index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_[index % slots_.size()]->member;
  }

  // A worker's result for member index, and the next announced member for
  // it (one lock for both); nullopt at the end or after a stop.
  std::optional<std::pair<size_t, LibraryMember>> PutAndTake(size_t index, Done&& done) {
    std::unique_lock<std::mutex> lock(mutex_);
    PutLocked(index, std::move(done));
    return TakeLocked(lock);
  }
  // The first member for a worker.
  std::optional<std::pair<size_t, LibraryMember>> Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    return TakeLocked(lock);
  }
  // Member index and its result, waiting for it; moves the bar meanwhile.
  std::pair<LibraryMember, Done> Wait(size_t index, ProgressBar* bar) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (bar) bar->Set(doneBytes_);
      std::optional<Slot>& slot = slots_[index % slots_.size()];
      if (slot && slot->done) {
        std::pair<LibraryMember, Done> result{slot->member, std::move(*slot->done)};
        slot.reset();
        published_ = index + 1;
        waitingFor_ = kNobody;
        return result;
      }
      waitingFor_ = index;
      // Timed, so that the bar moves while a long member is decoded.
      ready_.wait_for(lock, std::chrono::milliseconds(200));
    }
  }
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    room_.notify_all();
  }

 private:
  std::optional<std::pair<size_t, LibraryMember>> TakeLocked(std::unique_lock<std::mutex>& lock) {
    const auto ready = [&] { return stopped_ || next_ < announced_ || fedAll_; };
    if (!ready()) {
      idle_++;
      room_.wait(lock, ready);
      idle_--;
    }
    if (stopped_ || next_ >= announced_) return std::nullopt;
    const size_t index = next_++;
    return std::make_pair(index, slots_[index % slots_.size()]->member);
  }
  void PutLocked(size_t index, Done&& done) {
    slots_[index % slots_.size()]->done = std::move(done);
    doneBytes_ += slots_[index % slots_.size()]->member.header.storedSize;
    // Only the member the publisher waits for wakes it (and the bar moves
    // when it wakes).
    if (index == waitingFor_) ready_.notify_one();
  }
  struct Slot {
    LibraryMember member;
    std::optional<Done> done;
  };
  mutable std::mutex mutex_;
  std::condition_variable room_, ready_;
  std::vector<std::optional<Slot>> slots_;
  size_t announced_ = 0;
  size_t next_ = 0;
  size_t published_ = 0;
  size_t idle_ = 0;  // workers waiting for a member
  static constexpr size_t kNobody = SIZE_MAX;
  size_t waitingFor_ = kNobody;  // the member the publisher waits for
  uint64_t doneBytes_ = 0;
  bool fedAll_ = false;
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
  return UsableProcessors();
}

namespace {
// The first member (when given) and then the rest of the feed one after the
// other on the calling thread, the first from the given window (later ones
// from what the decompressor then holds).
void DecodeRest(LibraryReader& reader, std::optional<LibraryMember> first, const MemberFeed& feed,
                const Window* window, const MemberWork& work, const MemberPublish& publish,
                ProgressBar* bar, uint64_t done) {
  LibraryReader::StartNextDecodeFrom(window ? window->data() : nullptr);
  for (std::optional<LibraryMember> m = first ? first : feed(); m; m = feed()) {
    Done d = Run(work, *m, reader, bar, done);
    publish(*m, std::move(d.product), d.fault);
    done += m->header.storedSize;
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

void DecodeInOrder(LibraryReader& reader, const MemberFeed& feed, unsigned workers,
                   const MemberWork& work, const MemberPublish& publish, ProgressBar* bar) {
  if (workers <= 1) {
    DecodeRest(reader, std::nullopt, feed, nullptr, work, publish, bar, 0);
    return;
  }
  // The first members are announced before any thread starts: a library of
  // one member is decoded on this thread, and no more workers start than
  // there are members to give them.
  const size_t most = std::min<size_t>(workers, kMostWorkers);
  auto flight = std::make_unique<Flight>(std::min(kMostInFlight, most * kAheadPerWorker));
  std::vector<LibraryMember> first;
  bool fedAll = false;
  while (first.size() < flight->Slots()) {
    std::optional<LibraryMember> m = feed();
    if (!m) {
      fedAll = true;
      break;
    }
    first.push_back(*m);
  }
  if (first.size() <= 1) {
    DecodeRest(reader, first.empty() ? std::nullopt : std::optional<LibraryMember>(first[0]),
               [] { return std::optional<LibraryMember>(); }, nullptr, work, publish, bar, 0);
    return;
  }
  // Every worker's reader is opened here, before any thread starts: a file
  // that cannot be opened again fails the run as the first open would. One
  // that this system cannot open again at all is decoded on this thread.
  const size_t threads = fedAll ? std::min(most, first.size()) : most;
  std::vector<std::unique_ptr<LibraryReader>> readers;
  for (size_t t = 0; t < threads; t++) {
    readers.push_back(reader.Another());
    if (readers.back() == nullptr) {
      size_t next = 1;
      const MemberFeed rest = [&]() -> std::optional<LibraryMember> {
        if (next < first.size()) return first[next++];
        return fedAll ? std::nullopt : feed();
      };
      DecodeRest(reader, first[0], rest, nullptr, work, publish, bar, 0);
      return;
    }
  }
  flight->Announce(first);
  if (fedAll) flight->EndFeed();

  ReserveDescriptors(threads + flight->Slots());
  std::vector<std::thread> pool;
  for (size_t t = 0; t < threads; t++) {
    pool.emplace_back([&, t] {
      for (std::optional<std::pair<size_t, LibraryMember>> taken = flight->Take(); taken;) {
        taken = flight->PutAndTake(taken->first,
                                   Run(work, taken->second, *readers[t], nullptr, 0, false));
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
  // Fills the ring again once half of it is free (and whenever the next
  // member to publish is not yet announced), so that workers seldom wait for
  // the feed and are woken once for many members.
  std::vector<LibraryMember> batch;
  const auto topUp = [&](size_t next) {
    const size_t room = flight->Room();
    if (fedAll || (room < flight->Slots() / 2 && next < flight->Announced())) return;
    batch.clear();
    while (batch.size() < room) {
      std::optional<LibraryMember> m = feed();
      if (!m) {
        fedAll = true;
        break;
      }
      batch.push_back(*m);
    }
    flight->Announce(batch);
    if (fedAll) flight->EndFeed();
  };

  Window real(kLh5WindowSize, 0);  // what the decompressor starts a run with
  uint64_t done = 0;
  try {
    for (size_t i = 0;; i++) {
      topUp(i);
      if (i >= flight->Announced()) break;  // the feed has ended and all is published
      auto [member, d] = flight->Wait(i, bar);
      if (d.fault) {
        // A fault is met as one thread meets it: with nothing of the later
        // members on the disk (a full disk fills differently with them) and
        // from the real window. The rest of the run is then on one thread,
        // from this member on, then the members announced after it, then
        // the rest of the feed.
        d = Done{};
        std::vector<LibraryMember> announced;
        for (size_t j = i + 1; j < flight->Announced(); j++) announced.push_back(flight->Member(j));
        stopAll();
        size_t next = 0;
        const MemberFeed rest = [&]() -> std::optional<LibraryMember> {
          if (next < announced.size()) return announced[next++];
          return fedAll ? std::nullopt : feed();
        };
        DecodeRest(reader, member, rest, &real, work, publish, bar, done);
        return;
      }
      if (d.use.decoded && d.use.reachedBefore) {
        d.product.reset();  // its file goes before the new one is made
        LibraryReader::StartNextDecodeFrom(real.data());
        d = Run(work, member, reader, nullptr, 0);
        LibraryReader::StartNextDecodeFrom(nullptr);
        if (d.use.decoded) real = d.window;
      } else if (d.use.decoded) {
        FollowWindow(real, d.window, member.header.expandedSize);
      }
      publish(member, std::move(d.product), d.fault);
      done += member.header.storedSize;
    }
  } catch (...) {
    if (flight) stopAll();
    throw;
  }
  stopAll();
}
