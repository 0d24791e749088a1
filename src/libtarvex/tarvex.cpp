// libtarvex over the loader's own code: the locator (with its "k.exe" rule),
// the record reader, the count text as the loader reads it, the plan of its run,
// and the decoder through member_data.h. Every input becomes an open file
// first (a path as it is; memory and a read callback spooled to an unnamed
// temporary file), since the loader's readers read files.
#include "libtarvex/tarvex.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "format/count_text.h"
#include "format/count_text_place_host.h"
#include "format/member_roles.h"
#include "format/pe_image.h"
#include "libtarvex/member_data.h"
#include "library/certificate_table.h"
#include "library/loader_plan.h"
#include "library/locator.h"
#include "library/records.h"

struct tarvex_archive {
  int fd = -1;
  uint64_t size = 0;        // where the library ends: the file's end or a signature's table
  uint64_t start = 0;       // the library's first record
  bool counted = false;     // the installer carries a member count
  uint32_t count = 0;
  uint64_t next = 0;        // the next record of the walk
  uint32_t index = 1;       // its place
  bool ended = false;
  bool certificate = false; // the library ends at a signature's certificate table
  iconv_t names = reinterpret_cast<iconv_t>(-1);
  std::string fault;
};

namespace {
constexpr uint64_t kFourGiB = uint64_t{1} << 32;
constexpr uint64_t kMostLoaderBytes = 64u << 20;  // a loader is far smaller

HANDLE AsHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd)); }

tarvex_result Failed(tarvex_archive* a, tarvex_result result, const std::string& text) {
  a->fault = text;
  return result;
}

// An unnamed temporary file: the spool of memory and of a read callback.
int UnnamedFile() {
  std::FILE* f = std::tmpfile();
  if (f == nullptr) return -1;
  const int fd = fcntl(fileno(f), F_DUPFD_CLOEXEC, 0);
  std::fclose(f);
  return fd;
}

bool WriteAll(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// Finds the library in the archive's open file and what the loader reads of
// its count.
tarvex_result FindLibrary(tarvex_archive* a) {
  struct stat st;
  if (fstat(a->fd, &st) != 0) return Failed(a, TARVEX_READ_FAILED, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return Failed(a, TARVEX_READ_FAILED, "a folder, not a file");
  a->size = static_cast<uint64_t>(st.st_size);
  if (a->size >= kFourGiB) return Failed(a, TARVEX_TOO_LARGE, "the input is 4 GiB or larger");
  const HANDLE h = AsHandle(a->fd);
  uint8_t front[2] = {};
  const bool mz = pread(a->fd, front, 2, 0) == 2 && front[0] == 'M' && front[1] == 'Z';
  // A signed installer ends in its certificate table: the library ends there.
  if (mz) {
    const CertificateTable table = FindCertificateTable(h, static_cast<uint32_t>(a->size));
    if (table.size != 0) a->size = table.offset, a->certificate = true;
  }
  // A .RED file whose first record is damaged starts at 0 all the same: the
  // damage is what its reader must hear of, not a stray "RR" further on.
  if (front[0] == 'R' && front[1] == 'R') {
    if (lseek(a->fd, 2, SEEK_SET) != 2 || TestLibraryHeader(h) != 0) {
      a->start = a->next = 0;
      return TARVEX_OK;
    }
  }
  if (lseek(a->fd, 0, SEEK_SET) != 0) return Failed(a, TARVEX_READ_FAILED, std::strerror(errno));
  std::vector<uint8_t> search(kFindBufferMaximum);
  uint32_t found = 0;
  const LibraryFault fault = LocateLibrary(h, static_cast<uint32_t>(a->size), "",
                                           {search.data(), kFindBufferMaximum}, &found);
  if (fault.kind == LibraryFaultKind::kNoLibrary)
    return Failed(a, TARVEX_NO_LIBRARY, "no library found: the input holds no valid member record");
  if (IsFault(fault)) return Failed(a, TARVEX_READ_FAILED, "the input cannot be read through");
  a->start = a->next = found;
  if (mz) {
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(found, kMostLoaderBytes)));
    if (pread(a->fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size())) {
      const CountTextSlot slot = FindCountTextSlot(head.data(), head.size());
      // Below 0 the loader reads no member at all.
      if (slot.given) a->counted = true, a->count = slot.value < 0 ? 0 : static_cast<uint32_t>(slot.value);
    }
  }
  return TARVEX_OK;
}

// The archive of an open file, or of a failed open (fd -1, error its errno).
tarvex_result Open(int fd, int error, const tarvex_options* options, tarvex_archive** archive) {
  tarvex_archive* a = new (std::nothrow) tarvex_archive;
  if (a == nullptr) {
    if (fd >= 0) close(fd);
    return TARVEX_NO_MEMORY;
  }
  *archive = a;  // also on a fault, so that its text can be asked for; closed by the caller
  if (fd < 0) {
    a->ended = true;
    return Failed(a, error == ENOMEM ? TARVEX_NO_MEMORY : TARVEX_READ_FAILED,
                  std::string("cannot open: ") + std::strerror(error));
  }
  a->fd = fd;
  const unsigned codePage = options && options->code_page ? options->code_page : 1252;
  a->names = iconv_open("UTF-8", ("CP" + std::to_string(codePage)).c_str());
  const tarvex_result found = FindLibrary(a);
  if (found != TARVEX_OK) a->ended = true;
  return found;
}

void FillMember(tarvex_archive* a, const MemberHeader& h, uint64_t at, tarvex_member* m) {
  std::memset(m, 0, sizeof *m);
  m->index = a->index;
  m->record_offset = at;
  std::memcpy(m->name, h.name, sizeof m->name - 1);
  m->stored_size = h.storedSize;
  m->expanded_size = h.expandedSize;
  m->dos_date_time = h.dateTime;
  m->storage_code = h.storageCode;
  m->method = h.storageCode == kStorageStored              ? TARVEX_STORED
              : h.storageCode == kStorageCompressed        ? TARVEX_LH5
              : h.storageCode == kStorageMarkedForDeletion ? TARVEX_MARKED_FOR_DELETION
                                                           : TARVEX_UNKNOWN_METHOD;
  // What the loader does with it: the plan of its run.
  const MemberPlan plan = PlanMember(h, a->index - 1);
  switch (plan.role) {
    case MemberRole::kEngine: m->role = TARVEX_ENGINE; break;
    case MemberRole::kSplash: m->role = TARVEX_SPLASH; break;
    case MemberRole::kSkipped: m->role = TARVEX_SKIPPED; break;
    case MemberRole::kData: m->role = TARVEX_DATA; break;
    case MemberRole::kPlain: m->role = TARVEX_PLAIN; break;
  }
  if (plan.writtenAs) std::snprintf(m->written_as, sizeof m->written_as, "%s", plan.writtenAs);
  // The name in UTF-8; a byte the code page does not know shows as '?'.
  char* in = m->name;
  size_t inLeft = std::strlen(m->name);
  char* out = m->name_utf8;
  size_t outLeft = sizeof m->name_utf8 - 1;
  if (a->names != reinterpret_cast<iconv_t>(-1)) {
    iconv(a->names, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0 && iconv(a->names, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) {
      if (errno != EILSEQ && errno != EINVAL) break;
      if (outLeft == 0) break;
      *out++ = '?', --outLeft, ++in, --inLeft;
    }
  }
  *out = '\0';
}

std::string MemberPlace(const tarvex_member& m) {
  return "member " + std::to_string(m.index) + " \"" + m.name_utf8 + "\" (record at offset " +
         std::to_string(m.record_offset) + ")";
}

std::string DataFaultText(const MemberDataResult& r) {
  switch (r.fault) {
    case MemberDataFault::kNone: return "";
    case MemberDataFault::kCannotRead: return std::string("cannot read: ") + std::strerror(r.readError);
    case MemberDataFault::kEndsInsideData: return "the file ends inside the member's stored data";
    case MemberDataFault::kStoredSizesDiffer:
      return "the record is damaged: a stored member's stored and expanded sizes differ";
    case MemberDataFault::kMarkedForDeletion: return "the member is marked for deletion: it was never packed";
    case MemberDataFault::kUnknownStorage: return "unknown storage code";
    case MemberDataFault::kNoStoredData:
      return "the record is damaged: a compressed member needs at least one piece of stored data";
    case MemberDataFault::kLoneLastByte:
      return "the stored data are damaged: the last piece is a single byte and cannot hold its "
             "check value";
    case MemberDataFault::kDecoderSetup: return "the decoder cannot have its memory";
    case MemberDataFault::kWriteFailed: return "the sink refused the member's bytes";
    case MemberDataFault::kDecoder:
      if (r.decoder.piece != 0)
        return "the check of piece " + std::to_string(r.decoder.piece) +
               " failed: the stored data are damaged";
      return "the compressed data are damaged (decoder condition " +
             std::to_string(r.decoder.code) + ")";
    case MemberDataFault::kStoredBytesUnused:
      return "the compressed data end before the member's stored data do: " +
             std::to_string(r.count) + " stored bytes are not used";
    case MemberDataFault::kEmptyMemberHasStream:
    case MemberDataFault::kMatchBeyondEnd:
    case MemberDataFault::kSymbolsLeft:
      return "the compressed data hold more than the member's expanded size";
  }
  return "";
}

struct SinkCall {
  tarvex_write_fn write;
  void* context;
};

bool ToCallersSink(void* context, const uint8_t* bytes, uint32_t count) {
  const SinkCall* s = static_cast<const SinkCall*>(context);
  return s->write == nullptr || s->write(s->context, bytes, count) == 0;
}
}  // namespace

extern "C" {

tarvex_result tarvex_open_path(const char* path, const tarvex_options* options,
                               tarvex_archive** archive) {
  if (path == nullptr || archive == nullptr) return TARVEX_BAD_ARGUMENT;
  *archive = nullptr;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  return Open(fd, errno, options, archive);
}

tarvex_result tarvex_open_memory(const void* bytes, size_t size, const tarvex_options* options,
                                 tarvex_archive** archive) {
  if ((bytes == nullptr && size != 0) || archive == nullptr) return TARVEX_BAD_ARGUMENT;
  *archive = nullptr;
  if (size >= kFourGiB) return TARVEX_TOO_LARGE;
  int fd = UnnamedFile();
  if (fd >= 0 && !WriteAll(fd, static_cast<const uint8_t*>(bytes), size)) close(fd), fd = -1;
  return Open(fd, errno, options, archive);
}

tarvex_result tarvex_open_reader(tarvex_read_fn read, void* context, uint64_t size,
                                 const tarvex_options* options, tarvex_archive** archive) {
  if (read == nullptr || archive == nullptr) return TARVEX_BAD_ARGUMENT;
  *archive = nullptr;
  if (size >= kFourGiB) return TARVEX_TOO_LARGE;
  int fd = UnnamedFile();
  std::vector<uint8_t> chunk(1 << 16);
  for (uint64_t at = 0; fd >= 0 && at < size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size - at, chunk.size()));
    const long long got = read(context, at, chunk.data(), want);
    if (got < 0 || static_cast<unsigned long long>(got) > want) {
      close(fd);
      fd = -1;
      errno = EIO;  // the callback could not read
      break;
    }
    if (!WriteAll(fd, chunk.data(), static_cast<size_t>(got))) close(fd), fd = -1;
    if (got == 0) break;  // the input is shorter than it said
    at += static_cast<uint64_t>(got);
  }
  return Open(fd, errno, options, archive);
}

void tarvex_close(tarvex_archive* archive) {
  if (archive == nullptr) return;
  if (archive->fd >= 0) close(archive->fd);
  if (archive->names != reinterpret_cast<iconv_t>(-1)) iconv_close(archive->names);
  delete archive;
}

void tarvex_rewind(tarvex_archive* archive) {
  if (archive == nullptr) return;
  archive->next = archive->start;
  archive->index = 1;
  archive->ended = false;
}

tarvex_result tarvex_next_member(tarvex_archive* a, tarvex_member* member) {
  if (a == nullptr || member == nullptr) return TARVEX_BAD_ARGUMENT;
  a->fault.clear();
  if (a->ended) return TARVEX_END;
  const uint64_t at = a->next;
  const std::string where =
      "member " + std::to_string(a->index) + " (record at offset " + std::to_string(at) + ")";
  if (a->counted && a->index > a->count) {
    a->ended = true;
    return TARVEX_END;
  }
  // Fewer than a record's first 4 bytes left (before a certificate table: up
  // to the zero bytes that align it) is the end of the library.
  if (at >= a->size || a->size - at < 4 ||
      (a->certificate && a->size - at < kCertificateAlignment)) {
    a->ended = true;
    if (a->counted)
      return Failed(a, TARVEX_DAMAGED,
                    "the library holds fewer members than its count: " + std::to_string(a->count) +
                        " expected, " + std::to_string(a->index - 1) + " found");
    return TARVEX_END;
  }
  if (a->size - at < kMemberRecordSize)
    return a->ended = true, Failed(a, TARVEX_DAMAGED, where + ": the record is cut short");
  if (lseek(a->fd, static_cast<off_t>(at), SEEK_SET) < 0)
    return a->ended = true, Failed(a, TARVEX_READ_FAILED, where + ": " + std::strerror(errno));
  MemberHeader header = {};
  LibraryFault fault;
  const int read = ReadMemberHeader(AsHandle(a->fd), &header, nullptr, &fault);
  if (read != kRecordRead) {
    a->ended = true;
    if (read == kRecordFault && fault.kind == LibraryFaultKind::kUnknownRecordType)
      return Failed(a, TARVEX_DAMAGED,
                    where + ": the record is damaged: unknown record type " +
                        std::to_string(fault.number));
    if (read == kRecordFault) return Failed(a, TARVEX_DAMAGED, where + ": the record is cut short");
    if (read == kRecordEnd)
      return Failed(a, TARVEX_DAMAGED, where + ": the record is damaged: its check value is wrong");
    return Failed(a, TARVEX_DAMAGED, where + ": no member record starts here");
  }
  const uint64_t dataAt = at + kMemberRecordSize;
  if (header.storedSize > a->size - dataAt) {
    a->ended = true;
    return Failed(a, TARVEX_DAMAGED, where + ": the file ends inside the member's data");
  }
  FillMember(a, header, at, member);
  a->next = dataAt + header.storedSize;
  a->index++;
  return TARVEX_OK;
}

tarvex_result tarvex_read_member(tarvex_archive* a, const tarvex_member* member,
                                 tarvex_write_fn write, void* context) {
  if (a == nullptr || member == nullptr) return TARVEX_BAD_ARGUMENT;
  a->fault.clear();
  // The record is read again from the archive itself: the caller's copy
  // only says which.
  const uint64_t at = member->record_offset;
  if (at >= a->size || a->size - at < kMemberRecordSize ||
      lseek(a->fd, static_cast<off_t>(at), SEEK_SET) < 0)
    return Failed(a, TARVEX_BAD_ARGUMENT, "no member of this archive");
  MemberHeader header = {};
  LibraryFault fault;
  if (ReadMemberHeader(AsHandle(a->fd), &header, nullptr, &fault) != kRecordRead ||
      header.storedSize > a->size - at - kMemberRecordSize)
    return Failed(a, TARVEX_BAD_ARGUMENT, "no member of this archive");
  // A thread that had no decoder open before the call has none after it.
  const bool wasOpen = MemberDataDecoderIsOpen();
  SinkCall call{write, context};
  const MemberDataResult r =
      ReadMemberData(a->fd, at + kMemberRecordSize, header, {ToCallersSink, &call});
  if (!wasOpen) MemberDataCloseDecoder();
  if (r.fault == MemberDataFault::kNone) return TARVEX_OK;
  const std::string text = MemberPlace(*member) + ": " + DataFaultText(r);
  switch (r.fault) {
    case MemberDataFault::kWriteFailed: return Failed(a, TARVEX_WRITE_FAILED, text);
    case MemberDataFault::kCannotRead: return Failed(a, TARVEX_READ_FAILED, text);
    case MemberDataFault::kDecoderSetup: return Failed(a, TARVEX_NO_MEMORY, text);
    default: return Failed(a, TARVEX_DAMAGED, text);
  }
}

tarvex_result tarvex_test_member(tarvex_archive* archive, const tarvex_member* member) {
  return tarvex_read_member(archive, member, nullptr, nullptr);
}

const char* tarvex_fault_text(const tarvex_archive* archive) {
  return archive ? archive->fault.c_str() : "";
}

const char* tarvex_result_text(tarvex_result result) {
  switch (result) {
    case TARVEX_OK: return "ok";
    case TARVEX_END: return "end of the library";
    case TARVEX_NO_LIBRARY: return "no library";
    case TARVEX_DAMAGED: return "damaged";
    case TARVEX_READ_FAILED: return "cannot read";
    case TARVEX_WRITE_FAILED: return "cannot write";
    case TARVEX_NO_MEMORY: return "no memory";
    case TARVEX_BAD_ARGUMENT: return "bad argument";
    case TARVEX_TOO_LARGE: return "too large";
  }
  return "unknown result";
}

uint64_t tarvex_library_offset(const tarvex_archive* archive) {
  return archive ? archive->start : 0;
}

}  // extern "C"
