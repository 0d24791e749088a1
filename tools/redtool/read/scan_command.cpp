#include "redtool/read/scan_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "redtool/ansi_names.h"
#include "redtool/read/container_input.h"
#include "redtool/read/input_spool.h"
#include "redtool/read/library_scan.h"
#include "redtool/read/list_json.h"
#include "redtool/read/parallel_decode.h"
#include "redtool/read/run_tally.h"
#include "redtool/run_progress.h"
#include "redtool/shown_text.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The files to scan, in the order the walk meets them. A folder's entries
// are taken in name order, so that two scans of one tree agree line for line.
class TreeWalk {
 public:
  TreeWalk(const std::vector<std::string>& paths, bool followLinks)
      : roots_(paths.begin(), paths.end()), follow_(followLinks) {}

  // The next file, or nothing at the end. A folder that cannot be read is
  // given as a path with its fault, to be reported as unreadable.
  struct Item {
    std::string path;
    std::string fault;
  };
  std::optional<Item> Next() {
    for (;;) {
      if (!open_.empty()) {
        Folder& folder = open_.back();
        if (folder.next == folder.entries.size()) {
          open_.pop_back();
          continue;
        }
        const fs::path entry = folder.entries[folder.next++];
        std::error_code error;
        const fs::file_status link = fs::symlink_status(entry, error);
        if (error) return Item{entry.string(), "cannot read: " + error.message()};
        if (fs::is_symlink(link) && !follow_) continue;
        const fs::file_status status = fs::status(entry, error);
        if (error) continue;  // a link that leads nowhere
        if (fs::is_directory(status)) {
          if (std::optional<Item> fault = Enter(entry)) return fault;
          continue;
        }
        if (fs::is_regular_file(status)) return Item{entry.string(), ""};
        continue;  // a FIFO, device or socket: reading it could wait for ever
      }
      if (roots_.empty()) return std::nullopt;
      const std::string root = roots_.front();
      roots_.pop_front();
      std::error_code error;
      if (root != "-" && fs::is_directory(fs::status(root, error))) {
        if (std::optional<Item> fault = Enter(root)) return fault;
        continue;
      }
      return Item{root, ""};  // a file named, taken as it is (and opened to tell)
    }
  }

 private:
  struct Folder {
    std::vector<fs::path> entries;
    size_t next = 0;
  };

  std::optional<Item> Enter(const fs::path& folder) {
    std::error_code error;
    if (follow_) {
      // Followed links can lead back up the tree: each folder once.
      const fs::path real = fs::canonical(folder, error);
      if (!error && !seen_.insert(real.string()).second) return std::nullopt;
    }
    Folder f;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
      f.entries.push_back(it->path());
    if (error) return Item{folder.string(), "cannot read the folder: " + error.message()};
    std::sort(f.entries.begin(), f.entries.end());
    open_.push_back(std::move(f));
    return std::nullopt;
  }

  std::deque<std::string> roots_;
  bool follow_;
  std::vector<Folder> open_;
  std::set<std::string> seen_;
};

struct ScannedFile {
  std::string path;
  FileScan scan;
};

// The largest file a library can lie in, and so the largest member of a
// container that is read.
constexpr uint64_t kMostFileBytes = (uint64_t{1} << 32) - 1;

// A container's members, each scanned as a file of its own, named
// CONTAINER//INNER; nothing when the file is no container.
bool ScanContainer(int fd, const std::string& path, std::vector<ScannedFile>* out) {
  // The first bytes that tell a container (a buffer of each thread's, made once).
  constexpr size_t kFrontBytes = 64 << 10;
  thread_local const std::unique_ptr<uint8_t[]> front(new uint8_t[kFrontBytes]);
  const ssize_t got = pread(fd, front.get(), kFrontBytes, 0);
  if (got <= 0 || !LooksLikeContainer(front.get(), static_cast<size_t>(got))) return false;
  std::string damaged;
  const bool container = ForEachContainerMember(
      fd, kMostFileBytes, {},
      [&](ContainerMember& m) {
        ScannedFile f{path + "//" + m.inner, {}};
        const std::string name = ShownText(f.path);
        if (m.fd < 0) f.scan.unreadable = name + ": " + m.fault;
        else f.scan = ScanOpenFile(m.fd, name);
        f.scan.size = m.size;
        out->push_back(std::move(f));
      },
      &damaged);
  if (container && !damaged.empty())
    out->push_back({path, {0, {}, ShownText(path) + ": the container is damaged: " + damaged}});
  return container;
}

// What a path of the walk holds: the file's own finds, or for a container
// those of each file inside it.
std::vector<ScannedFile> ScanPath(const TreeWalk::Item& item) {
  ScannedFile done{item.path, {}};
  const std::string name = item.path == "-" ? "standard input" : ShownText(item.path);
  if (!item.fault.empty()) {
    done.scan.unreadable = name + ": " + item.fault;
    return {done};
  }
  int fd = -1;
  try {
    // A regular file is read in place; a pipe (standard input) is spooled,
    // since finds are read at offsets; CONTAINER//INNER is read out of its
    // container.
    fd = OpenInput(item.path, kMostFileBytes).fd;
  } catch (const RedtoolError& e) {
    if (e.usage) throw;
    done.scan.unreadable = e.what();
    return {done};
  }
  std::vector<ScannedFile> inside;
  if (ScanContainer(fd, item.path, &inside)) {
    close(fd);
    return inside;
  }
  done.scan = ScanOpenFile(fd, name);
  return {done};
}

std::string Verdict(const LibraryFind& find) { return find.faults.empty() ? "good" : "damaged"; }

Json FindJson(const LibraryFind& find) {
  Json j;
  j["offset"] = find.offset;
  j["kind"] = find.kind;
  j["members"] = find.members;
  j["verdict"] = Verdict(find);
  Json faults = Json::array();
  for (const std::string& f : find.faults) faults.push_back(LocaleToUtf8(f));
  j["faults"] = faults;
  Json warnings = Json::array();
  for (const std::string& w : find.warnings) warnings.push_back(LocaleToUtf8(w));
  j["warnings"] = warnings;
  j["loader"] = LoaderIdentityJson(find.loader);
  return j;
}

Json FileJson(const ScannedFile& f) {
  Json j;
  j["file"] = LocaleToUtf8(f.path);
  if (f.path != "-" && !IsPlainAscii(f.path)) j["file_bytes"] = HexBytes(f.path);
  if (!f.scan.unreadable.empty()) {
    j["error"] = {{"kind", "unreadable"}, {"message", LocaleToUtf8(f.scan.unreadable)}};
    return j;
  }
  j["size"] = f.scan.size;
  Json finds = Json::array();
  for (const LibraryFind& find : f.scan.finds) finds.push_back(FindJson(find));
  j["libraries"] = finds;
  return j;
}

// "path: offset 55296: installer of 3 members, good (loader 1.0.0)".
void PrintFinds(const ScannedFile& f, std::FILE* out) {
  const std::string shown = f.path == "-" ? "standard input" : ShownText(f.path);
  for (const LibraryFind& find : f.scan.finds) {
    std::string line = shown + ": offset " + std::to_string(find.offset) + ": " + find.kind +
                       " of " + std::to_string(find.members) +
                       (find.members == 1 ? " member, " : " members, ") + Verdict(find);
    if (find.loader)
      line += find.loader->version.empty() ? " (loader of unknown version)"
                                           : " (loader " + find.loader->version + ")";
    std::fprintf(out, "%s\n", line.c_str());
  }
}

// The outcome of a file for the summary.
FileOutcome Outcome(const FileScan& scan) {
  if (!scan.unreadable.empty()) return FileOutcome::kUnreadable;
  if (scan.finds.empty()) return FileOutcome::kNoLibrary;
  for (const LibraryFind& find : scan.finds)
    if (!find.faults.empty()) return FileOutcome::kDamaged;
  return FileOutcome::kGood;
}

// Files scanned on several threads, given back in the walk's order. A worker
// takes the walk's next file only while that file is within `window` places
// of the next one to report, which bounds what is held.
class OrderedScan {
 public:
  OrderedScan(TreeWalk& walk, unsigned workers) : walk_(walk), window_(4 * workers + 16) {
    for (unsigned i = 0; i < workers; i++) threads_.emplace_back([this] { Work(); });
  }
  ~OrderedScan() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // The next file in the walk's order; nothing at the end.
  std::optional<std::vector<ScannedFile>> Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return done_.count(reported_) || (ended_ && taken_ == reported_) ||
                                   fault_; });
    if (fault_) std::rethrow_exception(fault_);
    auto found = done_.find(reported_);
    if (found == done_.end()) return std::nullopt;
    std::vector<ScannedFile> f = std::move(found->second);
    done_.erase(found);
    reported_++;
    room_.notify_one();  // one more place in the window
    return f;
  }

 private:
  // Files are small and many: a worker wakes only the one that waits for what
  // it did (the report for the next place, a worker for a free place), not all.
  void Work() {
    for (;;) {
      std::optional<TreeWalk::Item> item;
      uint64_t place = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return stop_ || ended_ || taken_ < reported_ + window_; });
        if (stop_ || ended_) return;
        try {
          item = walk_.Next();
        } catch (...) {
          fault_ = std::current_exception();
        }
        if (!item) {
          ended_ = true;
          ready_.notify_all();
          room_.notify_all();
          return;
        }
        place = taken_++;
      }
      std::optional<std::vector<ScannedFile>> f;
      std::exception_ptr fault;
      try {
        f = ScanPath(*item);
      } catch (...) {
        fault = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex_);
      if (fault) fault_ = fault;
      else done_.emplace(place, std::move(*f));
      if (fault || place == reported_) ready_.notify_one();
    }
  }

  TreeWalk& walk_;
  const uint64_t window_;
  std::mutex mutex_;
  std::condition_variable ready_;  // the report waits here for the next place
  std::condition_variable room_;   // workers wait here for a place in the window
  std::map<uint64_t, std::vector<ScannedFile>> done_;
  uint64_t taken_ = 0;     // places handed to workers
  uint64_t reported_ = 0;  // places given back by Next
  bool ended_ = false;
  bool stop_ = false;
  std::exception_ptr fault_;
  std::vector<std::thread> threads_;
};

}  // namespace

int ScanFiles(const ScanOptions& options, std::FILE* out) {
  TreeWalk walk(options.paths, options.followLinks);
  RunTally tally;
  {
    RunProgress progress(options.quiet);
    OrderedScan scan(walk, DecodeWorkers(options.jobs));
    while (std::optional<std::vector<ScannedFile>> files = scan.Next()) {
      for (const ScannedFile& f : *files) {
        tally.Add(Outcome(f.scan), f.scan.finds.size(), f.scan.size);
        progress.FileDone(f.scan.size);
        if (!f.scan.unreadable.empty())
          std::fprintf(stderr, "redtool: %s\n", f.scan.unreadable.c_str());
        for (const LibraryFind& find : f.scan.finds) {
          for (const std::string& w : find.warnings)
            std::fprintf(stderr, "redtool: warning: %s\n", w.c_str());
          for (const std::string& fault : find.faults)
            std::fprintf(stderr, "redtool: %s\n", fault.c_str());
        }
        if (options.json) WriteJsonLine(FileJson(f), out);
        else PrintFinds(f, out);
      }
    }
  }
  if (options.json) WriteJsonLine(SummaryJson(tally), out);
  else if (!options.quiet) std::fprintf(out, "%s\n", SummaryLine(tally).c_str());
  return tally.Failed(false) ? 1 : 0;
}
