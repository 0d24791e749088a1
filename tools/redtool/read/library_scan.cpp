#include "redtool/read/library_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "format/member_record.h"
#include "redtool/read/library_check.h"
#include "redtool/read/library_reader.h"
#include "redtool/shown_text.h"

namespace {

// The chunk the search reads at a time; the next chunk's first bytes come
// with it, so that a record that starts near the chunk's end is whole.
constexpr size_t kChunkBytes = 1u << 20;
constexpr size_t kChunkOverlap = kMemberRecordSize - 1;

// The record at p (kMemberRecordSize bytes) is whole: signature, length,
// type 1 and a check value that comes out right.
bool WholeRecord(const uint8_t* p) {
  return BeginsMemberRecord(p) && p[kRecordTypeAt] == 1 && MemberRecordChecksOut(p);
}

// A run of whole records, each right after the data of the one before.
struct Chain {
  uint64_t start = 0;
  uint64_t end = 0;  // where the last record's data end (at most the file's end)
  uint32_t records = 0;
};

Chain FollowChain(int fd, uint64_t at, uint64_t size) {
  Chain chain{at, at, 0};
  uint8_t record[kMemberRecordSize];
  while (size - at >= kMemberRecordSize &&
         pread(fd, record, sizeof record, static_cast<off_t>(at)) ==
             static_cast<ssize_t>(sizeof record) &&
         WholeRecord(record)) {
    MemberHeader header;
    DecodeMemberRecord(record, &header);
    chain.records++;
    const uint64_t next = at + kMemberRecordSize + header.storedSize;
    chain.end = std::min(next, size);
    if (next >= size || chain.records == UINT32_MAX) break;
    at = next;
  }
  return chain;
}

// Every chain in the file, read front to back once; the bytes of a chain
// are not searched again. False when the file cannot be read.
bool FindChains(int fd, uint64_t size, std::vector<Chain>* chains, std::string* fault) {
  // Each thread's buffer, made once: a fresh one a file would be cleared a
  // file at a time, which costs more than reading a small file.
  thread_local const std::unique_ptr<uint8_t[]> buffer(new uint8_t[kChunkBytes + kChunkOverlap]);
  for (uint64_t base = 0; base < size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunkBytes + kChunkOverlap, size - base));
    const ssize_t got = pread(fd, buffer.get(), want, static_cast<off_t>(base));
    if (got != static_cast<ssize_t>(want)) {
      *fault = got < 0 ? std::string("cannot read: ") + std::strerror(errno)
                       : "the file shrank while it was read";
      return false;
    }
    const uint8_t* const begin = buffer.get();
    const uint8_t* const end = begin + want;
    const uint8_t* const last = begin + std::min(want, kChunkBytes);  // hits start before it
    uint64_t next = base + kChunkBytes;
    for (const uint8_t* p = begin; p < last;) {
      p = static_cast<const uint8_t*>(std::memchr(p, 'R', static_cast<size_t>(last - p)));
      if (p == nullptr || end - p < static_cast<ptrdiff_t>(kMemberRecordSize)) break;
      if (p[1] == 'R' && WholeRecord(p)) {
        const Chain chain = FollowChain(fd, base + static_cast<uint64_t>(p - begin), size);
        chains->push_back(chain);
        if (chain.end >= base + static_cast<uint64_t>(last - begin)) {
          next = chain.end;  // the search goes on after the chain
          break;
        }
        p = begin + (chain.end - base);
        continue;
      }
      p++;
    }
    base = next;
  }
  return true;
}

// /dev/null, for the members' decoded bytes.
struct NullSink {
  NullSink() : fd(open("/dev/null", O_WRONLY | O_CLOEXEC)) {}
  ~NullSink() {
    if (fd >= 0) close(fd);
  }
  int fd;
};

// A library carved from the middle of a file: its members decoded in full,
// as test decodes them, up to the first fault.
void CheckCarved(LibraryReader& reader, const Chain& chain, uint64_t size, int sink,
                 LibraryFind* find) {
  uint64_t at = chain.start;
  for (uint32_t index = 1; index <= chain.records; index++) {
    LibraryMember m{index, at, {}};
    const std::vector<uint8_t> record = reader.ReadBytes(at, kMemberRecordSize);
    if (record.size() != kMemberRecordSize) {
      find->faults.push_back(reader.Path() + ": the record at offset " + std::to_string(at) +
                             " cannot be read again");
      return;
    }
    DecodeMemberRecord(record.data(), &m.header);
    const uint64_t dataAt = at + kMemberRecordSize;
    if (m.header.storedSize > size - dataAt) {
      find->faults.push_back(reader.Place(m) + ": the file ends inside the member's data: " +
                             std::to_string(m.header.storedSize) + " bytes stored, " +
                             std::to_string(size - dataAt) + " present");
      return;
    }
    try {
      reader.Expand(m, sink, "/dev/null", nullptr, 0);
    } catch (const RedtoolError& e) {
      find->faults.push_back(e.what());
      return;
    }
    at = dataAt + m.header.storedSize;
  }
}

}  // namespace

FileScan ScanOpenFile(int fd, const std::string& name) {
  FileScan scan;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    scan.unreadable = name + ": cannot read: " + std::strerror(errno);
    close(fd);
    return scan;
  }
  scan.size = static_cast<uint64_t>(st.st_size);
  std::vector<Chain> chains;
  std::string fault;
  if (!FindChains(fd, scan.size, &chains, &fault)) {
    scan.unreadable = name + ": " + fault;
    close(fd);
    return scan;
  }
  if (chains.empty()) {
    close(fd);
    return scan;
  }

  // The loader's own reading of the file, which the finds are checked with.
  std::unique_ptr<LibraryReader> reader;
  try {
    reader = std::make_unique<LibraryReader>(fd, name);
  } catch (const RedtoolError& e) {
    // A file of 4 GiB or more, say: the finds are told, unchecked.
    for (const Chain& chain : chains) {
      LibraryFind find;
      find.offset = chain.start;
      find.kind = "carved";
      find.members = chain.records;
      find.faults.push_back(std::string(e.what()) + ": the library found at offset " +
                            std::to_string(chain.start) + " cannot be checked");
      scan.finds.push_back(find);
    }
    return scan;
  }
  const std::vector<uint8_t> front = reader->ReadBytes(0, 2);
  const bool mz = front.size() == 2 && front[0] == 'M' && front[1] == 'Z';
  const bool red = front.size() == 2 && front[0] == 'R' && front[1] == 'R';
  std::optional<uint64_t> loaderStart;
  if (mz || (red && reader->LibraryStart() == 0)) loaderStart = reader->LibraryStart();

  // The library the loader finds, checked as test checks it.
  const auto loaderFind = [&] {
    LibraryFind find;
    find.offset = *loaderStart;
    find.kind = mz ? "installer" : "library";
    LibraryCheck check = CheckLibrary(*reader, 1, nullptr, {});
    find.members = check.members;
    find.faults = std::move(check.faults);
    find.warnings = std::move(check.warnings);
    if (mz) find.loader = IdentifyLoader(*reader);
    return find;
  };
  NullSink sink;
  bool loaderFindTold = false;
  for (const Chain& chain : chains) {
    if (loaderStart && !loaderFindTold && *loaderStart >= chain.start &&
        *loaderStart < std::max(chain.end, chain.start + 1)) {
      loaderFindTold = true;
      scan.finds.push_back(loaderFind());
      continue;
    }
    LibraryFind find;
    find.offset = chain.start;
    find.kind = "carved";
    find.members = chain.records;
    CheckCarved(*reader, chain, scan.size, sink.fd, &find);
    scan.finds.push_back(find);
  }
  // A library where no whole record starts (a .RED file whose first record
  // is damaged) is the loader's find all the same, and damaged.
  if (loaderStart && !loaderFindTold) scan.finds.push_back(loaderFind());
  std::sort(scan.finds.begin(), scan.finds.end(),
            [](const LibraryFind& a, const LibraryFind& b) { return a.offset < b.offset; });
  return scan;
}
