#include "redtool/pack/library_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <optional>

#include "redtool/ansi_names.h"
#include "lh5enc/lh5_encoder.h"
#include "redtool/member_name.h"
#include "format/member_record.h"
#include "format/pieces.h"
#include "redtool/pack/member_date.h"
#include "redtool/redtool_error.h"
#include "lh5enc/segment_pool.h"

namespace {

constexpr size_t kChunkBytes = 1 << 16;
constexpr uint64_t kFourGiB = uint64_t{1} << 32;

// A member's source file, open for reading.
struct SourceFile {
  explicit SourceFile(const MemberSource& s) : source(s) {
    // A FIFO or a device is refused before it is opened, and opened without
    // waiting in case one takes a regular file's place meanwhile: an open for
    // reading of a FIFO blocks until a writer comes.
    struct stat st;
    if (stat(s.path.c_str(), &st) != 0) Fail("cannot open");
    if (!S_ISREG(st.st_mode)) NotRegular(st.st_mode);
    fd = open(s.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) Fail("cannot open");
    if (fstat(fd, &st) != 0) Fail("cannot read");
    if (!S_ISREG(st.st_mode)) NotRegular(st.st_mode);
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) Fail("cannot read");
    size = static_cast<uint64_t>(st.st_size);
    modified = st.st_mtime;
  }
  ~SourceFile() {
    if (fd >= 0) close(fd);
  }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  [[noreturn]] void Fail(const char* what) const {
    throw RedtoolError(source.path + ": " + what + ": " + std::strerror(errno));
  }

  [[noreturn]] void NotRegular(mode_t mode) const {
    throw RedtoolError(source.path + ": not a regular file (" + FileKind(mode) +
                    "); only regular files are packed");
  }

  void Rewind() {
    if (lseek(fd, 0, SEEK_SET) != 0) Fail("cannot read");
  }

  // Exactly count bytes, or a fault: the file may not shrink under us.
  void ReadExactly(uint8_t* into, size_t count) {
    while (count > 0) {
      ssize_t n = read(fd, into, count);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail("cannot read");
      if (n == 0) throw RedtoolError(source.path + ": the file became shorter while it was read");
      into += n;
      count -= static_cast<size_t>(n);
    }
  }

  MemberSource source;
  int fd = -1;
  uint64_t size = 0;
  time_t modified = 0;
};

// Passes bytes to the output until they come to more than a limit; after
// that it only counts them, since the member will be stored instead.
struct LimitedSink : ByteSink {
  LimitedSink(ByteSink& o, uint64_t l) : out(o), limit(l) {}
  void Write(const uint8_t* bytes, size_t count) override {
    written += count;
    if (written >= limit) {
      over = true;
      return;
    }
    out.Write(bytes, count);
  }
  ByteSink& out;
  uint64_t limit;
  uint64_t written = 0;
  bool over = false;
};

std::string MemberPlace(size_t index, const std::string& name) {
  return "member " + std::to_string(index + 1) + " \"" + name + "\"";
}

}  // namespace

MemberSource ParseMemberSource(const std::string& argument) {
  size_t eq = argument.rfind('=');
  if (eq != std::string::npos) return {argument.substr(0, eq), argument.substr(eq + 1)};
  return {argument, BaseName(argument)};
}

std::string FileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

std::vector<std::string> MemberNameFaults(const std::vector<MemberSource>& sources) {
  std::vector<std::string> faults;
  std::map<std::string, size_t> seen;
  for (size_t i = 0; i < sources.size(); i++) {
    const MemberSource& s = sources[i];
    std::string fault = MemberNameFault(s.name);
    if (fault.empty()) fault = ShortNameFault(s.name);
    if (!fault.empty()) {
      faults.push_back(s.path + ": member name \"" + AnsiToLocale(s.name) + "\" refused: " + fault +
                       " (give the member an 8.3 name with PATH=NAME)");
      continue;
    }
    auto [at, fresh] = seen.emplace(FoldCase(s.name), i);
    if (!fresh) {
      faults.push_back(s.path + ": member name \"" + AnsiToLocale(s.name) + "\" is already used by " +
                       sources[at->second].path + " (names are compared without regard to case)");
    }
  }
  return faults;
}

std::string JoinFaults(const std::vector<std::string>& faults) {
  if (faults.size() == 1) return faults[0];
  std::string text = std::to_string(faults.size()) + " faults, nothing was written:";
  for (const std::string& f : faults) text += "\n  " + f;
  return text;
}

std::vector<PackedMember> WriteLibrary(OutputFile& out, const std::vector<MemberSource>& sources,
                                       PackMethod method, const PackProgress& progress,
                                       const std::optional<std::time_t>& sourceDateEpoch) {
  // Everything that can be known before writing is checked first.
  std::vector<std::string> faults = MemberNameFaults(sources);
  if (!faults.empty()) throw RedtoolError(JoinFaults(faults), true);
  uint64_t total = 0;
  uint64_t end = out.Position();
  struct stat target;
  const bool targetExists = stat(out.Path().c_str(), &target) == 0;
  for (const MemberSource& s : sources) {
    SourceFile file(s);
    struct stat st;
    if (targetExists && fstat(file.fd, &st) == 0 && st.st_dev == target.st_dev &&
        st.st_ino == target.st_ino) {
      throw RedtoolError(s.path + ": is the output file itself; it cannot be packed into itself", true);
    }
    if (file.size >= kFourGiB) {
      throw RedtoolError(s.path + ": the file is 4 GiB or larger; a member holds less than 4 GiB");
    }
    total += file.size;
    end += kMemberRecordSize + file.size;  // a member never takes more than stored
  }
  if (end >= kFourGiB) {
    throw RedtoolError(out.Path() + ": the library would pass 4 GiB, beyond the 32-bit sizes and "
                    "positions of the format");
  }

  // Members are read here in order and cut into segments, which the pool
  // codes in parallel; their bits are taken back in the same order and written
  // member after member. At most a few segments per thread are in flight, so
  // memory does not grow with the members' sizes.
  std::vector<PackedMember> packed;
  std::vector<uint8_t> chunk(kChunkBytes);      // what members are read into
  std::vector<uint8_t> copyChunk(kChunkBytes);  // for stored copies, which run meanwhile
  std::unique_ptr<SegmentPool> pool;
  if (method != PackMethod::kStore) {
    pool = std::make_unique<SegmentPool>(0, method == PackMethod::kCompressFast ? kLh5Fast : Lh5Options());
  }
  const size_t inFlight = pool ? 3 * size_t{pool->Threads()} : 0;

  struct Pending {
    size_t member;
    bool whole;  // a member stored as it is: no segments
    bool first, last;
    uint64_t inputBytes;
    std::future<Lh5Bits> bits;
  };
  // The member whose compressed data are being written.
  struct Current {
    Current(ByteSink& out, uint64_t limit) : limited(out, limit), pieces(limited), joiner(pieces) {}
    LimitedSink limited;
    PieceWriter pieces;
    Lh5Joiner joiner;
    uint64_t recordAt = 0;
  };
  struct Info {
    uint64_t size;
    time_t modified;
  };
  std::vector<Info> info(sources.size());
  std::deque<Pending> pending;
  std::unique_ptr<Current> current;
  // Buffers go round between the reading, the workers and the writing, so that
  // memory stays as it was after the first few segments.
  std::vector<std::vector<uint8_t>> spareInputs, spareOutputs;
  uint64_t done = 0;

  auto startRecord = [&](size_t i) {
    const uint64_t recordAt = out.Position();
    if (recordAt + kMemberRecordSize + info[i].size >= kFourGiB) {
      throw RedtoolError(out.Path() + ": the library would pass 4 GiB at " + MemberPlace(i, sources[i].name));
    }
    uint8_t record[kMemberRecordSize] = {};
    out.Write(record, sizeof record);
    return recordAt;
  };
  auto finishRecord = [&](size_t i, uint64_t recordAt, uint16_t code, uint64_t stored) {
    MemberHeader header{};
    DosDate date = MemberDate(info[i].modified, sourceDateEpoch);
    header.dateTime = date.packed;
    header.expandedSize = static_cast<uint32_t>(info[i].size);
    header.storedSize = static_cast<uint32_t>(stored);
    header.storageCode = code;
    std::memcpy(header.name, sources[i].name.c_str(), sources[i].name.size());
    uint8_t record[kMemberRecordSize];
    EncodeMemberRecord(header, record);
    out.WriteAt(recordAt, record, sizeof record);
    packed.push_back({sources[i].name, header.expandedSize, header.storedSize, code, header.dateTime,
                      date.clamped});
  };
  auto copyWhole = [&](size_t i) {
    SourceFile file(sources[i]);
    if (file.size != info[i].size) {
      throw RedtoolError(sources[i].path + ": the file changed its size while it was packed");
    }
    for (uint64_t left = file.size; left > 0;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(left, copyChunk.size()));
      file.ReadExactly(copyChunk.data(), n);
      out.Write(copyChunk.data(), n);
      left -= n;
    }
  };
  auto consume = [&](Pending& p) {
    const size_t i = p.member;
    if (p.whole) {
      uint64_t recordAt = startRecord(i);
      copyWhole(i);
      finishRecord(i, recordAt, kStorageStored, info[i].size);
      done += info[i].size;
      if (progress) progress(done, total);
      return;
    }
    if (p.first) {
      // Compressed data must come out smaller than the file, else it is stored.
      current = std::make_unique<Current>(out, info[i].size);
      current->recordAt = startRecord(i);
    }
    Lh5Bits bits = p.bits.get();
    if (!current->limited.over) current->joiner.Append(bits);
    spareInputs.push_back(std::move(bits.spent));
    spareOutputs.push_back(std::move(bits.bytes));
    done += p.inputBytes;
    if (progress) progress(done, total);
    if (!p.last) return;
    if (!current->limited.over) {
      current->joiner.Finish();
      current->pieces.Finish();
    }
    if (current->limited.over) {
      out.TruncateTo(current->recordAt + kMemberRecordSize);
      copyWhole(i);
      finishRecord(i, current->recordAt, kStorageStored, info[i].size);
    } else {
      finishRecord(i, current->recordAt, kStorageCompressed, current->pieces.StoredBytes());
    }
    current.reset();
  };
  auto settle = [&](size_t keep) {
    while (pending.size() > keep) {
      consume(pending.front());
      pending.pop_front();
    }
  };

  for (size_t i = 0; i < sources.size(); i++) {
    SourceFile file(sources[i]);
    info[i] = {file.size, file.modified};
    if (file.size >= kFourGiB) {
      throw RedtoolError(sources[i].path + ": the file is 4 GiB or larger; a member holds less than 4 GiB");
    }
    if (method == PackMethod::kStore || file.size == 0) {
      pending.push_back({i, true, false, false, 0, {}});
      settle(inFlight);
      continue;
    }
    // One segment is held back until the next arrives, so that the last one
    // of the member is known when it is handed on.
    std::optional<Lh5Job> held;
    bool first = true;
    auto submit = [&](Lh5Job&& job, bool last) {
      uint64_t bytes = job.segment;
      std::vector<uint8_t> output;
      if (!spareOutputs.empty()) {
        output = std::move(spareOutputs.back());
        spareOutputs.pop_back();
      }
      pending.push_back({i, false, first, last, bytes, pool->Submit(std::move(job), std::move(output))});
      first = false;
      settle(inFlight);
    };
    Lh5Segmenter segmenter;
    auto emit = [&](Lh5Job&& job) {
      while (!spareInputs.empty()) {
        segmenter.Reuse(std::move(spareInputs.back()));
        spareInputs.pop_back();
      }
      if (held) submit(std::move(*held), false);
      held = std::move(job);
    };
    for (uint64_t left = file.size; left > 0;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
      file.ReadExactly(chunk.data(), n);
      segmenter.Write(chunk.data(), n, emit);
      left -= n;
    }
    segmenter.Finish(emit);
    submit(std::move(*held), true);
  }
  settle(0);
  return packed;
}
