#include "redtool/pack/library_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "redtool/pack/fault_list.h"
#include "redtool/pack/member_date.h"
#include "redtool/pack/member_plan.h"
#include "redtool/redtool_error.h"
#include "redtool/shown_text.h"
#include "redtool/usable_processors.h"
#include "lh5enc/segment_pool.h"

namespace {

constexpr size_t kChunkBytes = 1 << 16;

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
  return "member " + std::to_string(index + 1) + " \"" + ShownName(name) + "\"";
}

}  // namespace

std::vector<PackedMember> WriteLibrary(OutputFile& out, const std::vector<MemberSource>& sources,
                                       const std::vector<SeenSource>& seen, PackMethod method,
                                       const PackProgress& progress,
                                       const std::optional<std::time_t>& sourceDateEpoch) {
  uint64_t total = 0;
  uint64_t storedEnd = out.Position();
  for (const SeenSource& s : seen) {
    total += s.Size();
    storedEnd += kMemberRecordSize + s.Size();
  }
  // Stored as they are, the members' sizes are the library's: it is refused
  // before a byte is written. Compressed, its size is known only as it is
  // written, and the output stops it there.
  if (method == PackMethod::kStore && storedEnd > kLargestLibraryEnd) {
    throw RedtoolError(ShownText(out.Path()) + ": the library would pass 4 GiB, beyond the 32-bit sizes and "
                       "positions of the format");
  }
  size_t writing = 0;  // the member being written, for the limit's message
  out.LimitSize(kLargestLibraryEnd, [&] {
    return "the library would pass 4 GiB at " + MemberPlace(writing, sources[writing].name) + " (" +
           ShownText(sources[writing].path) + "), beyond the 32-bit sizes and positions of the format";
  });

  // Members are read here in order and cut into segments, which the pool
  // codes in parallel; their bits are taken back in the same order and written
  // member after member. At most a few segments per thread are in flight, so
  // memory does not grow with the members' sizes.
  std::vector<PackedMember> packed;
  std::vector<uint8_t> chunk(kChunkBytes);      // what members are read into
  std::vector<uint8_t> copyChunk(kChunkBytes);  // for stored copies, which run meanwhile
  std::unique_ptr<SegmentPool> pool;
  if (method != PackMethod::kStore) {
    // One coder a processor that may run it: on one pinned core, fifteen
    // coders would only take turns and evict each other's match tables.
    pool = std::make_unique<SegmentPool>(std::min(UsableProcessors(), 16u),
                                         method == PackMethod::kCompressFast ? kLh5Fast : Lh5Options());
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
  std::deque<Pending> pending;
  std::unique_ptr<Current> current;
  // Buffers go round between the reading, the workers and the writing, so that
  // memory stays as it was after the first few segments.
  std::vector<std::vector<uint8_t>> spareInputs, spareOutputs;
  uint64_t done = 0;

  auto startRecord = [&](size_t i) {
    writing = i;
    const uint64_t recordAt = out.Position();
    uint8_t record[kMemberRecordSize] = {};
    out.Write(record, sizeof record);
    return recordAt;
  };
  auto finishRecord = [&](size_t i, uint64_t recordAt, uint16_t code, uint64_t stored) {
    MemberHeader header{};
    DosDate date = MemberDate(seen[i].identity.modified.tv_sec, sourceDateEpoch);
    header.dateTime = date.packed;
    header.expandedSize = static_cast<uint32_t>(seen[i].Size());
    header.storedSize = static_cast<uint32_t>(stored);
    header.storageCode = code;
    std::memcpy(header.name, sources[i].name.c_str(), sources[i].name.size());
    uint8_t record[kMemberRecordSize];
    EncodeMemberRecord(header, record);
    out.WriteAt(recordAt, record, sizeof record);
    packed.push_back({sources[i].name, header.expandedSize, header.storedSize, code, header.dateTime,
                      date.clamped, date.fromEpoch});
  };
  // A stored member is read from its first byte, once more when compressing
  // it came to no gain: it must be the same file, read to the same end.
  auto copyWhole = [&](size_t i) {
    SourceFile file(sources[i], seen[i]);
    for (uint64_t left = file.Size(); left > 0;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(left, copyChunk.size()));
      file.ReadExactly(copyChunk.data(), n);
      out.Write(copyChunk.data(), n);
      left -= n;
    }
    file.CheckEnd();
  };
  auto consume = [&](Pending& p) {
    const size_t i = p.member;
    if (p.whole) {
      uint64_t recordAt = startRecord(i);
      copyWhole(i);
      finishRecord(i, recordAt, kStorageStored, seen[i].Size());
      done += seen[i].Size();
      if (progress) progress(done, total);
      return;
    }
    if (p.first) {
      // Compressed data must come out smaller than the file, else it is stored.
      current = std::make_unique<Current>(out, seen[i].Size());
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
      finishRecord(i, current->recordAt, kStorageStored, seen[i].Size());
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
    if (method == PackMethod::kStore || seen[i].Size() == 0) {
      pending.push_back({i, true, false, false, 0, {}});
      settle(inFlight);
      continue;
    }
    SourceFile file(sources[i], seen[i]);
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
    for (uint64_t left = file.Size(); left > 0;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
      file.ReadExactly(chunk.data(), n);
      segmenter.Write(chunk.data(), n, emit);
      left -= n;
    }
    // Read to its end and unchanged before its last segment is handed on.
    file.CheckEnd();
    segmenter.Finish(emit);
    submit(std::move(*held), true);
  }
  settle(0);
  return packed;
}

std::vector<PackedMember> WriteLibrary(OutputFile& out, const std::vector<MemberSource>& sources,
                                       PackMethod method, const PackProgress& progress,
                                       const std::optional<std::time_t>& sourceDateEpoch) {
  FaultList faults;
  faults.Add(FaultKind::kUsage, MemberNameFaults(sources));
  std::vector<SeenSource> seen;
  LookAtSources(sources, [&out](const struct stat& st) { return out.Replaces(st); }, &seen, &faults);
  faults.Settle(false);
  return WriteLibrary(out, sources, seen, method, progress, sourceDateEpoch);
}
