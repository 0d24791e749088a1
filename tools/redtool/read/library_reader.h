// Reading the library inside an installer or a .RED file with the loader's own
// code: the locator (with its "k.exe" rule), the record reader and the
// decompressor. Every fault becomes a RedtoolError that names the file, the
// member (its place and name) and the fault in plain words.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format/count_text_place_host.h"
#include "format/pe_image.h"
#include "library/records.h"

#include "redtool/redtool_error.h"

class ProgressBar;

// A failed write of a member's bytes: the output's fault, not the input's.
struct OutputError : RedtoolError {
  using RedtoolError::RedtoolError;
};

struct LibraryMember {
  uint32_t index;     // counted from 1
  uint64_t recordAt;  // file offset of the record
  MemberHeader header;
};

// Damage met while walking the members: where it is, besides the message.
struct LibraryDamage : RedtoolError {
  LibraryDamage(const std::string& message, uint32_t place, uint64_t offset)
      : RedtoolError(message), place(place), offset(offset) {}
  uint32_t place;   // the member it is in or where one was due, from 1; 0: none
  uint64_t offset;  // the file offset of the damaged record, or where it was due
};

// A file that holds no library at all: no valid member record where the
// loader looks (not damage of a library, nor a file that cannot be read).
struct NoLibraryFound : RedtoolError {
  using RedtoolError::RedtoolError;
};

// Where a walk over the members stands: the members are read one record at a
// time, so that a walk needs no more memory for a million members than for one.
struct MemberWalk {
  uint64_t at = 0;     // the offset of the next record
  uint32_t index = 1;  // its place, from 1
  bool ended = false;
};

// What is shown a member's bytes as they are written.
using ByteObserver = std::function<void(const uint8_t* bytes, size_t count)>;

// Where faults met on a salvaging walk go, each as a finished message.
using FaultSink = std::function<void(const std::string& fault)>;

class LibraryReader {
 public:
  // Opens the file and finds its library: at offset 0 when the file begins
  // with a member record's signature, else where the loader would find it.
  // Path "-" is standard input; a stream that cannot seek is read from a
  // spool (input_spool.h).
  explicit LibraryReader(const std::string& path);
  // The same over a file already open for reading at any offset, which the
  // reader takes over (closes); name names it in messages.
  LibraryReader(int fd, const std::string& name);
  ~LibraryReader();
  // Another reader of the same open file with a file position of its own,
  // for a worker thread: what this one found, without finding it again.
  // Null where the system cannot open this file again (system_calls.h).
  std::unique_ptr<LibraryReader> Another() const;
  LibraryReader(const LibraryReader&) = delete;
  LibraryReader& operator=(const LibraryReader&) = delete;

  // A walk from the library's first record: Next gives every member record,
  // in order, each with its data present in the file; with a member count,
  // exactly that many. nullopt at the end; damage throws LibraryDamage.
  MemberWalk Walk() const;
  std::optional<LibraryMember> Next(MemberWalk& walk);

  // A walk over every member that can be found whole: a damaged record is
  // passed over to the next valid record, and the walk ends where the file
  // does. Each fault met on the way goes to faults (none: they are not told).
  MemberWalk SalvagingWalk(const FaultSink& faults);
  std::optional<LibraryMember> NextSalvaging(MemberWalk& walk, const FaultSink& faults);

  // The record at offset at as the loader's own record reader takes it:
  // kRecordRead (header filled), kRecordEnd (the end of the library, or a
  // wrong check value), kRecordNotRecord, or kRecordEndsRun when the reader
  // ends the loader's run there (a record cut short, an unknown type).
  static constexpr int kRecordEndsRun = -1;
  int ReadRecordAsLoader(uint64_t at, MemberHeader* header);

  // Every member of the one walk or the other, at once (for small inputs).
  std::vector<LibraryMember> ReadMembers();
  std::vector<LibraryMember> ReadMembersSalvaging(std::vector<std::string>* faults);

  // How many whole, valid members run from offset at to the library's end;
  // none when the bytes there are anything else.
  std::optional<uint32_t> WholeMembersFrom(uint64_t at);

  // The damage of an installer's first record that the locator passed by
  // (the loader then starts at the second member and loses the first), as a
  // finished message; empty when there is none.
  std::string FrontDamage();

  // A member's bytes into outFd (an open file, or /dev/null for a test).
  // Compressed members are decoded in full, every piece checked, and their
  // stored bytes must be used exactly. outName names outFd in messages;
  // seen, when given, is shown every byte written, in order.
  void Expand(const LibraryMember& member, int outFd, const std::string& outName,
              ProgressBar* progress, uint64_t progressOffset,
              const ByteObserver* seen = nullptr);

  // What the last Expand on this thread did with the decompressor's window
  // (for decoding on several threads): whether it decoded at all, and
  // whether the stream reached before the member's first byte.
  struct WindowUse {
    bool decoded = false;
    bool reachedBefore = false;
  };
  static WindowUse TakeWindowUse();  // and forgets it
  // The window the next decode on this thread starts from (8192 bytes, or
  // null: whatever this thread's decompressor holds).
  static void StartNextDecodeFrom(const uint8_t* window);

  // The input's name in messages: its path as a terminal shows it, or
  // "standard input".
  const std::string& Path() const { return path_; }
  // True when st (of a path) is the file this reader reads.
  bool IsInput(const struct stat& st) const;
  uint64_t LibraryStart() const { return start_; }
  // The member count the loader reads from an installer's count text (its
  // conversion: below 0 it reads every member and then stops as damaged);
  // none for a .RED file, or when the text says no count is given.
  std::optional<int64_t> Count() const { return count_; }
  // The count text itself (places 0 in a .RED file or where none is found).
  const CountTextSlot& CountText() const { return countText_; }
  // The signature's certificate table of an installer signed after it was
  // built (size 0: none), where the PE header puts it inside the file; bytes
  // may follow it (FileSize() is then beyond its end). The library ends
  // before it; LibraryEnd() is then its offset, else the file's size.
  const CertificateTable& Certificate() const { return certificate_; }
  // The PE headers of an installer (none for a .RED file or a file whose
  // headers the PE reader refuses), and their certificate table entry.
  const std::optional<PeHeaders>& Pe() const { return pe_; }
  const PeDirectory& CertificateEntry() const { return certificateEntry_; }
  uint64_t LibraryEnd() const { return size_; }
  // Where an installer's loader image ends in the file (0: no PE file).
  uint64_t ImageEnd() const;
  uint64_t FileSize() const { return fileSize_; }
  // Up to count bytes of the file from offset at (fewer at its end).
  std::vector<uint8_t> ReadBytes(uint64_t at, size_t count) const;
  // The same into buffer; returns how many were read.
  size_t ReadInto(uint64_t at, uint8_t* buffer, size_t count) const;

  // "FILE: member 2 "NAME" (record at offset 77)", the file and the name as
  // a terminal can show them.
  std::string Place(const LibraryMember& m) const;

 private:
  LibraryReader(const LibraryReader& first, int fd);
  void Open();
  // The PE headers and the certificate table of an MZ file.
  void ReadPe();
  // Where the library starts when the locator finds no whole record: the
  // end of the loader image, when the file ends there inside the first
  // bytes of a record. Else there is no library, and that is the fault.
  uint64_t CutFirstRecord() const;
  // The record at offset at, as member index; throws RedtoolError when it is
  // damaged, cut short or its data run past the end of the file.
  LibraryMember ReadRecordAt(uint64_t at, uint32_t index);
  std::string FewerThanCount(uint32_t found) const;
  // True when the bytes left before the library's end are too few for a
  // record's first four bytes: the end of a library without a count. Before
  // a certificate table that is up to the seven zero bytes that align it.
  bool AtLibraryEnd(uint64_t at) const;
  // Where a salvaging walk begins: the library's start, or before it the
  // damaged first record of an installer that the locator passed by.
  uint64_t WalkStart();
  // The offset of the next valid member record at or after from.
  std::optional<uint64_t> NextRecord(uint64_t from);
  // The bytes of the file from offset at, read through records_: a whole
  // record's worth where the file holds it (*available says how many, at
  // most a record's). Null with errno when the file cannot be read.
  const uint8_t* RecordBytes(uint64_t at, uint32_t* available);
  [[noreturn]] void Fail(const std::string& fault) const;
  [[noreturn]] void Fail(const LibraryMember& m, const std::string& fault) const;
  void CopyStored(const LibraryMember& m, int outFd, const std::string& outName,
                  ProgressBar* progress, uint64_t progressOffset, const ByteObserver* seen);
  void Decode(const LibraryMember& m, int outFd, const std::string& outName,
              const ByteObserver* seen, ProgressBar* progress, uint64_t progressOffset);

  std::string path_;
  std::string openedPath_;  // the name it was opened by; empty for a spool or standard input
  int fd_ = -1;
  uint64_t size_ = 0;      // the library's end: the file's size, or a certificate table's offset
  uint64_t fileSize_ = 0;
  CertificateTable certificate_ = {0, 0};
  PeDirectory certificateEntry_ = {};
  std::optional<PeHeaders> pe_;
  uint64_t start_ = 0;
  std::optional<int64_t> count_;
  CountTextSlot countText_ = {};
  // A window of the file that the records are read from.
  struct ReadWindow {
    uint64_t at = 0;
    std::vector<uint8_t> bytes;
  } records_;
};
