// Reading what can still be read from a damaged or truncated library: every
// member whose record is good and whose data are all in the file. A damaged
// record says nothing trustworthy about where its member ends, so the walk
// looks for the next valid record (the locator's test: the signature, type,
// length and check value) and goes on there; the damaged record still counts
// as one place, so that the members after it keep their numbers.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "redtool/read/library_audit.h"
#include "redtool/read/library_reader.h"

namespace {

HANDLE AsHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }

}  // namespace

std::optional<uint64_t> LibraryReader::NextRecord(uint64_t from) {
  std::vector<uint8_t> chunk(1 << 16);
  for (uint64_t at = from; at + kMemberRecordSize <= size_;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size_ - at));
    const ssize_t got = pread(fd_, chunk.data(), want, static_cast<off_t>(at));
    if (got < 2) return std::nullopt;
    const size_t n = static_cast<size_t>(got);
    for (size_t i = 0; i + 1 < n; i++) {
      if (chunk[i] != 'R' || chunk[i + 1] != 'R') continue;
      // The type and length bytes, where this chunk holds them, pass over
      // most stray letters before the core reads and checks a record.
      if (i + 3 < n && (chunk[i + 2] != kMemberRecordType || chunk[i + 3] != kMemberRecordSize)) {
        continue;
      }
      const uint64_t candidate = at + i;
      if (candidate + kMemberRecordSize > size_) return std::nullopt;
      HANDLE h = AsHandle(fd_);
      if (lseek(fd_, static_cast<off_t>(candidate + 2), SEEK_SET) >= 0 &&
          TestLibraryHeader(h) == 0) {
        return candidate;
      }
    }
    at += n - 1;  // a signature split over two chunks is met in the next
  }
  return std::nullopt;
}

uint64_t LibraryReader::WalkStart() {
  // The locator passes a damaged first record by and finds the library at the
  // second member; a record-like start right after the loader image (the
  // signature, or the type and length bytes, still there) is that first
  // member, to be reported rather than lost without a word.
  const uint64_t imageEnd = LoaderImageEnd(*this);
  if (imageEnd == 0 || imageEnd >= start_ || start_ - imageEnd < kMemberRecordSize) return start_;
  const std::vector<uint8_t> front = ReadBytes(imageEnd, 4);
  const bool recordLike = front.size() == 4 && ((front[0] == 'R' && front[1] == 'R') ||
                                                (front[2] == kMemberRecordType &&
                                                 front[3] == kMemberRecordSize));
  if (!recordLike || NextRecord(imageEnd) == imageEnd) return start_;  // a library passed over
  return imageEnd;
}

std::string LibraryReader::FrontDamage() {
  const uint64_t at = WalkStart();
  if (at == start_) return "";
  try {
    ReadRecordAt(at, 1);
  } catch (const RedtoolError& e) {
    return e.what();
  }
  return "";
}

MemberWalk LibraryReader::SalvagingWalk(const FaultSink& faults) {
  if (count_ && *count_ < 0 && faults) {
    faults(path_ + ": the member count in the loader's data reads as " + std::to_string(*count_) +
           ", below 0: the loader extracts every member and then stops as if the library were "
           "damaged");
  }
  return MemberWalk{WalkStart(), 1, false};
}

std::optional<LibraryMember> LibraryReader::NextSalvaging(MemberWalk& walk, const FaultSink& faults) {
  const auto tell = [&](const std::string& fault) {
    if (faults) faults(fault);
  };
  const bool counted = count_ && *count_ >= 0;
  const uint64_t expected = counted ? static_cast<uint64_t>(*count_) : 0;
  // Each round gives a member, or passes over one damaged place to the next
  // valid record.
  while (!walk.ended) {
    if (counted && walk.index > expected) break;
    if (AtLibraryEnd(walk.at)) {
      if (counted) tell(path_ + ": " + FewerThanCount(walk.index - 1));
      break;
    }
    try {
      LibraryMember m = ReadRecordAt(walk.at, walk.index);
      walk.at = m.recordAt + kMemberRecordSize + m.header.storedSize;
      walk.index++;
      return m;
    } catch (const RedtoolError& e) {
      tell(e.what());
    }
    // After a record cut short nothing follows; after any other fault the
    // next valid record, if there is one, is where the library goes on.
    std::optional<uint64_t> next;
    if (size_ - walk.at >= kMemberRecordSize) next = NextRecord(walk.at + 1);
    if (!next) {
      if (counted && walk.index < expected) tell(path_ + ": " + FewerThanCount(walk.index));
      break;
    }
    walk.at = *next;
    walk.index++;
  }
  walk.ended = true;
  return std::nullopt;
}

std::vector<LibraryMember> LibraryReader::ReadMembersSalvaging(std::vector<std::string>* faults) {
  std::vector<LibraryMember> members;
  const FaultSink keep = [faults](const std::string& fault) { faults->push_back(fault); };
  MemberWalk walk = SalvagingWalk(keep);
  while (std::optional<LibraryMember> m = NextSalvaging(walk, keep)) members.push_back(*m);
  return members;
}
