#include "redtool/read/library_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "redtool/read/gathered_output.h"
#include "redtool/read/input_spool.h"
#include "decompress/decompress.h"
#include "library/library_fault.h"
#include "library/locator.h"
#include "libtarvex/member_data.h"
#include "redtool/redtool_error.h"
#include "redtool/system_calls.h"
#include "format/pieces.h"
#include "redtool/progress.h"
#include "redtool/ansi_names.h"
#include "redtool/shown_text.h"

namespace {

constexpr uint64_t kFourGiB = uint64_t{1} << 32;
// The front of an installer read for its count text: a loader is far smaller.
constexpr uint64_t kMostLoaderBytes = 64u << 20;
// Records are read this many bytes at a time: a walk over small members then
// costs a read every few dozen of them rather than a seek and two reads each.
constexpr size_t kRecordWindowBytes = 64 << 10;

HANDLE AsHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }

std::string Offset(uint64_t at) { return std::to_string(at); }

// What a decompressor condition means, in the words of someone reading a file.
std::string DecoderFault(const DecompressFault& c) {
  switch (c.code) {
    case kCodePieceEscape:
    case kCodePieceReported:
      return "the check of piece " + std::to_string(c.piece) +
             " failed: the stored data are damaged";
    case kCodeInputPastEnd:
      return "the compressed data end early: the decoder needs bytes beyond the member's "
             "stored data";
    case kCodeShortRead:
      return "the file ends inside the member's stored data";
    case kCodeBadCodeSpace:
      return "the compressed data are damaged: a Huffman code does not fill its code space";
    case kCodeLengthTooLong:
      return "the compressed data are damaged: a code length above 16";
    default:
      return "the compressed data are damaged (decoder condition " + std::to_string(c.code) + ")";
  }
}

// Each thread has a decompressor of its own (libtarvex/member_data.h), opened
// on the thread's first compressed member.
thread_local LibraryReader::WindowUse windowUse;
thread_local const uint8_t* startWindow = nullptr;

uint64_t InputPosition(void* context) {
  return static_cast<const std::atomic<uint64_t>*>(context)->load(std::memory_order_relaxed);
}

}  // namespace

LibraryReader::LibraryReader(const std::string& path) {
  InputFile in = OpenInput(path, kFourGiB - 1);
  fd_ = in.fd;
  path_ = in.name;
  if (!in.spooled && path != "-") openedPath_ = path;
  try {
    Open();
  } catch (...) {
    close(fd_);  // a constructor that throws gets no destructor
    fd_ = -1;
    throw;
  }
}

LibraryReader::LibraryReader(int fd, const std::string& name) : path_(name), fd_(fd) {
  try {
    Open();
  } catch (...) {
    close(fd_);
    fd_ = -1;
    throw;
  }
}

void LibraryReader::Open() {
  const std::string& path = path_;
  struct stat st;
  if (fstat(fd_, &st) != 0) throw RedtoolError(path + ": cannot read: " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw RedtoolError(path + ": is a folder, not a file");
  size_ = fileSize_ = static_cast<uint64_t>(st.st_size);
  if (size_ >= kFourGiB) Fail("the file is 4 GiB or larger; a library lies within 4 GiB");

  uint8_t front[2] = {};
  HANDLE h = AsHandle(fd_);
  if (pread(fd_, front, 2, 0) == 2 && front[0] == 'M' && front[1] == 'Z') ReadPe();
  if (pread(fd_, front, 2, 0) == 2 && front[0] == 'R' && front[1] == 'R') {
    // A .RED file. When its first record is damaged the search below would
    // pass it by and perhaps find a stray "RR" further on; the damage is what
    // the reader must hear of, so the library is taken to start at 0.
    if (lseek(fd_, 2, SEEK_SET) != 2 || TestLibraryHeader(h) != 0) {
      start_ = 0;
      return;
    }
  }
  uint32_t found = 0;
  std::vector<uint8_t> search(kFindBufferMaximum);
  if (lseek(fd_, 0, SEEK_SET) != 0) Fail(std::string("cannot read: ") + std::strerror(errno));
  const LibraryFault fault = LocateLibrary(h, static_cast<uint32_t>(size_), path_.c_str(),
                                           {search.data(), kFindBufferMaximum}, &found);
  if (fault.kind == LibraryFaultKind::kNoLibrary) {
    // An installer cut inside its first record holds no whole record for
    // the locator to find; the walk names the cut as it does in a .RED file.
    start_ = CutFirstRecord();
  } else {
    if (IsFault(fault)) Fail("cannot read the file through while searching it for a library");
    start_ = found;
  }

  // An installer may carry the member count in its loader's data.
  if (front[0] == 'M' && front[1] == 'Z') {
    std::vector<uint8_t> head(static_cast<size_t>(std::min(start_, kMostLoaderBytes)));
    if (pread(fd_, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size())) {
      countText_ = FindCountTextSlot(head.data(), head.size());
      if (countText_.given) count_ = countText_.value;
    }
  }
}

uint64_t LibraryReader::ImageEnd() const {
  if (!pe_) return 0;
  const std::vector<uint8_t> table =
      ReadBytes(pe_->sectionTableAt, size_t{kPeSectionHeaderSize} * pe_->sectionCount);
  return PeImageEnd({table.data(), pe_->sectionTableAt, static_cast<uint32_t>(table.size()),
                     static_cast<uint32_t>(fileSize_)},
                    *pe_);
}

uint64_t LibraryReader::CutFirstRecord() const {
  static constexpr uint8_t kRecordStart[] = {'R', 'R', kMemberRecordType, kMemberRecordSize};
  const uint64_t end = ImageEnd();
  if (pe_ && end == size_) {
    throw NoLibraryFound(path_ + ": no library found: nothing follows the loader image, which "
                         "ends at offset " + std::to_string(end));
  }
  const std::vector<uint8_t> rest = ReadBytes(end, kMemberRecordSize);
  const size_t known = std::min(rest.size(), sizeof kRecordStart);
  if (!pe_ || end > size_ || rest.size() >= kMemberRecordSize || size_ - end >= kMemberRecordSize ||
      !std::equal(rest.begin(), rest.begin() + static_cast<ptrdiff_t>(known), kRecordStart)) {
    throw NoLibraryFound(path_ + ": no library found: the file holds no valid member record");
  }
  return end;
}

LibraryReader::LibraryReader(const LibraryReader& first, int fd)
    : path_(first.path_),
      openedPath_(first.openedPath_),
      fd_(fd),
      size_(first.size_),
      fileSize_(first.fileSize_),
      certificate_(first.certificate_),
      certificateEntry_(first.certificateEntry_),
      pe_(first.pe_),
      start_(first.start_),
      count_(first.count_),
      countText_(first.countText_) {}

std::unique_ptr<LibraryReader> LibraryReader::Another() const {
  // A new open file description of the same file: a file position of its
  // own, unlike a dup.
  const int fd = OpenAgain(fd_, openedPath_);
  if (fd < 0 && errno == ENOTSUP) return nullptr;
  if (fd < 0) throw RedtoolError(path_ + ": cannot open it again: " + std::strerror(errno));
  return std::unique_ptr<LibraryReader>(new LibraryReader(*this, fd));
}

bool LibraryReader::IsInput(const struct stat& st) const {
  struct stat own;
  return fstat(fd_, &own) == 0 && own.st_dev == st.st_dev && own.st_ino == st.st_ino;
}

void LibraryReader::ReadPe() {
  const uint32_t fileSize = static_cast<uint32_t>(fileSize_);
  const std::vector<uint8_t> front = ReadBytes(0, kMsDosHeaderSize);
  uint32_t peAt = 0;
  if (FindPeHeader({front.data(), 0, static_cast<uint32_t>(front.size()), fileSize}, &peAt) !=
      PeFault::kNone)
    return;
  const std::vector<uint8_t> head = ReadBytes(peAt, kPeHeadersReadSize);
  const PeBytes bytes = {head.data(), peAt, static_cast<uint32_t>(head.size()), fileSize};
  PeHeaders headers;
  if (ReadPeHeaders(bytes, peAt, &headers) != PeFault::kNone) return;
  pe_ = headers;
  certificateEntry_ = ReadPeDirectory(bytes, headers, kPeCertificateTable);
  // A signed installer: the library lies before the certificate table. The
  // loader takes the table only where it ends the file; here a table with
  // bytes after it is taken too, so that those bytes are named for what they
  // are (see library_audit.h) rather than read as the library's.
  const PeDirectory& d = certificateEntry_;
  if (d.address != 0 && d.size != 0 && d.address < fileSize && fileSize - d.address >= d.size) {
    certificate_ = {d.address, d.size};
    size_ = d.address;
  }
}

LibraryReader::~LibraryReader() {
  if (fd_ >= 0) close(fd_);
}

std::string LibraryReader::Place(const LibraryMember& m) const {
  return path_ + ": member " + std::to_string(m.index) + " \"" + ShownName(m.header.name) +
         "\" (record at offset " + Offset(m.recordAt) + ")";
}

void LibraryReader::Fail(const std::string& fault) const { throw RedtoolError(path_ + ": " + fault); }

void LibraryReader::Fail(const LibraryMember& m, const std::string& fault) const {
  throw LibraryDamage(Place(m) + ": " + fault, m.index, m.recordAt);
}

MemberWalk LibraryReader::Walk() const { return MemberWalk{start_, 1, false}; }

std::optional<LibraryMember> LibraryReader::Next(MemberWalk& walk) {
  if (walk.ended) return std::nullopt;
  // The loader reads exactly its count of members; a count below 0 is a
  // bound of its member loop beyond any library, so it reads every member.
  const bool bounded = count_ && *count_ >= 0;
  if ((bounded && walk.index > *count_) || (!bounded && AtLibraryEnd(walk.at))) {
    walk.ended = true;
    return std::nullopt;
  }
  if (AtLibraryEnd(walk.at)) {
    throw LibraryDamage(path_ + ": " + FewerThanCount(walk.index - 1), walk.index, walk.at);
  }
  LibraryMember m = ReadRecordAt(walk.at, walk.index);
  walk.at = m.recordAt + kMemberRecordSize + m.header.storedSize;
  walk.index++;
  return m;
}

std::vector<LibraryMember> LibraryReader::ReadMembers() {
  std::vector<LibraryMember> members;
  MemberWalk walk = Walk();
  while (std::optional<LibraryMember> m = Next(walk)) members.push_back(*m);
  return members;
}

std::optional<uint32_t> LibraryReader::WholeMembersFrom(uint64_t at) {
  uint32_t found = 0;
  for (; !AtLibraryEnd(at); ++found) {
    try {
      const LibraryMember m = ReadRecordAt(at, found + 1);
      at = m.recordAt + kMemberRecordSize + m.header.storedSize;
    } catch (const RedtoolError&) {
      return std::nullopt;
    }
  }
  // Before a certificate table the zero bytes that align it may follow.
  if (at != size_ && certificate_.size == 0) return std::nullopt;
  return found;
}

std::vector<uint8_t> LibraryReader::ReadBytes(uint64_t at, size_t count) const {
  std::vector<uint8_t> bytes(at < fileSize_ ? std::min<uint64_t>(count, fileSize_ - at) : 0);
  bytes.resize(ReadInto(at, bytes.data(), bytes.size()));
  return bytes;
}

size_t LibraryReader::ReadInto(uint64_t at, uint8_t* buffer, size_t count) const {
  const size_t wanted =
      at < fileSize_ ? static_cast<size_t>(std::min<uint64_t>(count, fileSize_ - at)) : 0;
  const ssize_t got = wanted == 0 ? 0 : pread(fd_, buffer, wanted, static_cast<off_t>(at));
  return got > 0 ? static_cast<size_t>(got) : 0;
}

bool LibraryReader::AtLibraryEnd(uint64_t at) const {
  const uint64_t slack = certificate_.size != 0 ? kCertificateAlignment : 4;
  return at >= size_ || size_ - at < slack;
}

std::string LibraryReader::FewerThanCount(uint32_t found) const {
  return "the library holds fewer members than its count: " + std::to_string(*count_) +
         " expected, " + std::to_string(found) + " found (its count text \"" + countText_.text +
         "\" reads as " + std::to_string(*count_) + ")";
}

LibraryMember LibraryReader::ReadRecordAt(uint64_t at, uint32_t index) {
  const std::string where =
      "member " + std::to_string(index) + " (record at offset " + Offset(at) + ")";
  const auto damaged = [&](const std::string& fault) {
    throw LibraryDamage(path_ + ": " + fault, index, at);
  };
  if (size_ - at < kMemberRecordSize) {
    damaged(where + ": the record is cut short: the file ends " + std::to_string(size_ - at) +
         " bytes into it");
  }
  LibraryMember m{index, at, {}};
  uint32_t available = 0;
  const uint8_t* bytes = RecordBytes(at, &available);
  if (bytes == nullptr) damaged(where + ": cannot read: " + std::strerror(errno));
  LibraryFault fault;
  const int result = ReadMemberHeaderFrom(bytes, available, &m.header, nullptr, &fault);
  if (result == kRecordFault && fault.kind == LibraryFaultKind::kUnknownRecordType)
    damaged(where + ": the record is damaged: unknown record type " + std::to_string(fault.number));
  if (result == kRecordFault) {
    damaged(where + ": the record is cut short: the file ends " + std::to_string(size_ - at) +
            " bytes into it");
  }
  if (result == kRecordEnd) damaged(where + ": the record is damaged: its check value is wrong");
  if (result == kRecordNotRecord) {
    damaged(where + ": no member record starts here (the bytes " +
         (index == 1 ? "at the library's start" : "after the previous member's data") +
         " are not a record)");
  }
  const uint64_t dataAt = at + kMemberRecordSize;
  if (m.header.storedSize > size_ - dataAt) {
    throw LibraryDamage(Place(m) + ": the file ends inside the member's data: " +
                            std::to_string(m.header.storedSize) + " bytes stored, " +
                            std::to_string(size_ - dataAt) + " present",
                        index, at);
  }
  return m;
}

int LibraryReader::ReadRecordAsLoader(uint64_t at, MemberHeader* header) {
  if (AtLibraryEnd(at)) return kRecordEnd;
  uint32_t available = 0;
  const uint8_t* bytes = RecordBytes(at, &available);
  if (bytes == nullptr) return kRecordEndsRun;
  *header = {};
  LibraryFault fault;
  const int result = ReadMemberHeaderFrom(bytes, available, header, nullptr, &fault);
  return result == kRecordFault ? kRecordEndsRun : result;
}

const uint8_t* LibraryReader::RecordBytes(uint64_t at, uint32_t* available) {
  const uint64_t end = records_.at + records_.bytes.size();
  if (at < records_.at || at >= end || end - at < kMemberRecordSize) {
    // A record's bytes end the window only where the file ends.
    if (records_.bytes.capacity() < kRecordWindowBytes) records_.bytes.reserve(kRecordWindowBytes);
    records_.bytes.resize(kRecordWindowBytes);
    ssize_t got;
    do {
      got = pread(fd_, records_.bytes.data(), kRecordWindowBytes, static_cast<off_t>(at));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      records_.bytes.clear();
      return nullptr;
    }
    records_.bytes.resize(static_cast<size_t>(got));
    records_.at = at;
  }
  const uint64_t left = records_.at + records_.bytes.size() - at;
  *available = static_cast<uint32_t>(std::min<uint64_t>(left, kMemberRecordSize));
  return records_.bytes.data() + (at - records_.at);
}

LibraryReader::WindowUse LibraryReader::TakeWindowUse() {
  const WindowUse use = windowUse;
  windowUse = {};
  return use;
}

void LibraryReader::StartNextDecodeFrom(const uint8_t* window) { startWindow = window; }

void LibraryReader::Expand(const LibraryMember& m, int outFd, const std::string& outName,
                           ProgressBar* progress, uint64_t progressOffset,
                           const ByteObserver* seen) {
  windowUse = {};
  switch (m.header.storageCode) {
    case kStorageStored:
      if (m.header.storedSize != m.header.expandedSize) {
        Fail(m, "the record is damaged: a stored member's stored size (" +
                    std::to_string(m.header.storedSize) + ") and expanded size (" +
                    std::to_string(m.header.expandedSize) + ") differ");
      }
      CopyStored(m, outFd, outName, progress, progressOffset, seen);
      return;
    case kStorageCompressed:
      Decode(m, outFd, outName, seen, progress, progressOffset);
      return;
    case kStorageMarkedForDeletion:
      Fail(m, "the member is marked for deletion: it was never packed");
    default:
      Fail(m, "unknown storage code " + std::to_string(m.header.storageCode));
  }
}

void LibraryReader::CopyStored(const LibraryMember& m, int outFd, const std::string& outName,
                               ProgressBar* progress, uint64_t progressOffset,
                               const ByteObserver* seen) {
  std::vector<uint8_t> chunk(1 << 16);
  uint64_t at = m.recordAt + kMemberRecordSize;
  for (uint64_t left = m.header.storedSize; left > 0;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
    ssize_t got = pread(fd_, chunk.data(), n, static_cast<off_t>(at));
    if (got < 0) Fail(m, std::string("cannot read: ") + std::strerror(errno));
    if (got == 0) Fail(m, "the file ends inside the member's stored data");
    if (seen) (*seen)(chunk.data(), static_cast<size_t>(got));
    for (ssize_t done = 0; done < got;) {
      ssize_t w = write(outFd, chunk.data() + done, static_cast<size_t>(got - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        throw OutputError(Place(m) + ": cannot write " + outName + ": " + std::strerror(errno));
      }
      done += w;
    }
    at += static_cast<uint64_t>(got);
    left -= static_cast<uint64_t>(got);
    if (progress) progress->Set(progressOffset + (m.header.storedSize - left));
  }
}

void LibraryReader::Decode(const LibraryMember& m, int outFd, const std::string& outName,
                           const ByteObserver* seen, ProgressBar* progress,
                           uint64_t progressOffset) {
  // The decoder of this thread opened before its window is set.
  if (m.header.storedSize >= 2 && m.header.storedSize % kPieceBytes != 1 &&
      !MemberDataOpenDecoder()) {
    Fail(m, "the decoder cannot be set up");
  }
  if (startWindow) {
    std::memcpy(DecompressWindow(), startWindow, kLh5WindowSize);
    startWindow = nullptr;
  }
  // The decoder's chunks gathered into large writes: a system call per 8 KiB
  // chunk costs more than decoding it.
  GatheredOutput gathered(outFd);
  gathered.Observe(seen);
  int writeError = 0;
  struct Gathering {
    GatheredOutput* output;
    int* error;
  } gathering{&gathered, &writeError};
  const DecompressSink sink{[](void* context, const uint8_t* bytes, uint32_t count) {
                              Gathering& g = *static_cast<Gathering*>(context);
                              *g.error = g.output->Add(bytes, count);
                              return *g.error == 0;
                            },
                            &gathering};
  const auto failWrite = [&](int err) {
    throw OutputError(Place(m) + ": cannot write " + outName + ": " +
                      (err ? std::strerror(err) : "the write failed"));
  };
  const uint64_t dataAt = m.recordAt + kMemberRecordSize;
  struct Polling {
    ProgressBar* bar;
    ~Polling() {
      if (bar) bar->StopPolling();
    }
  } polling{progress};
  if (progress) {
    progress->Poll(InputPosition, const_cast<std::atomic<uint64_t>*>(MemberDataPosition()),
                   progressOffset - dataAt);
  }
  const MemberDataResult r = ReadMemberData(fd_, dataAt, m.header, sink);
  windowUse.decoded = r.decoded;
  windowUse.reachedBefore = r.reachedBefore;
  if (r.fault == MemberDataFault::kWriteFailed) failWrite(writeError);
  // What was decoded before a fault was written before it was found.
  if (int err = gathered.Flush()) failWrite(err);
  const std::string count = std::to_string(r.count);
  switch (r.fault) {
    case MemberDataFault::kNone:
      return;
    case MemberDataFault::kNoStoredData:
      Fail(m, "the record is damaged: a compressed member needs at least one piece of stored "
              "data");
    case MemberDataFault::kLoneLastByte:
      Fail(m, "the stored data are damaged: the last piece is a single byte and cannot hold its "
              "check value");
    case MemberDataFault::kCannotRead:
      Fail(m, std::string("cannot read: ") + std::strerror(r.readError));
    case MemberDataFault::kDecoderSetup:
      Fail(m, "the decoder cannot be set up");
    case MemberDataFault::kDecoder:
      Fail(m, DecoderFault(r.decoder));
    case MemberDataFault::kEmptyMemberHasStream:
      Fail(m, "the compressed data hold more than the member's expanded size: " + count +
                  " stream bytes for an empty member");
    case MemberDataFault::kStoredBytesUnused:
      Fail(m, "the compressed data end before the member's stored data do: " + count +
                  " stored bytes are not used");
    case MemberDataFault::kMatchBeyondEnd:
      Fail(m, "the compressed data hold more than the member's expanded size: a match goes on " +
                  count + (r.count == 1 ? " byte" : " bytes") + " beyond it");
    case MemberDataFault::kSymbolsLeft:
      Fail(m, "the compressed data hold more than the member's expanded size: the last block has " +
                  count + (r.count == 1 ? " symbol" : " symbols") + " left");
    default:
      Fail(m, "the member cannot be read");
  }
}
