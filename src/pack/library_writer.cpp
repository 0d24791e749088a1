/*
 * Packs files into a library in two passes: the first checks names and sizes, the second writes
 * each member. A member's bytes go from SourceFile through Lh5Encoder and PieceWriter into
 * LimitedSink, which stops passing them on once compression no longer pays. The member is then cut
 * back to its record and copied as it is. The record is filled in last, because the stored size
 * and storage code are known only after the data.
 */
#include "pack/library_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "pack/lh5_encoder.h"
#include "pack/member_name.h"
#include "pack/member_record.h"
#include "pack/pack_error.h"
#include "pack/piece_writer.h"

namespace {

constexpr size_t kChunkBytes = 1 << 16;
constexpr uint64_t kFourGiB = uint64_t{1} << 32;

// A member's source file, open for reading.
struct SourceFile {
  // The size is taken once, at opening, and the reading loops ask for exactly that many bytes, so
  // data appended to the file later is not packed.
  explicit SourceFile(const MemberSource& s) : source(s) {
    fd = open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Fail("cannot open");
    struct stat st;
    if (fstat(fd, &st) != 0) Fail("cannot read");
    if (!S_ISREG(st.st_mode)) {
      errno = 0;
      throw PackError(s.path + ": not a regular file");
    }
    size = static_cast<uint64_t>(st.st_size);
    modified = st.st_mtime;
  }
  ~SourceFile() {
    if (fd >= 0) close(fd);
  }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // The message is built from errno, so this must be called before another call can change it.
  [[noreturn]] void Fail(const char* what) const {
    throw PackError(source.path + ": " + what + ": " + std::strerror(errno));
  }

  void Rewind() {
    if (lseek(fd, 0, SEEK_SET) != 0) Fail("cannot read");
  }

  // Exactly count bytes, or a fault: the file may not shrink under us.
  void ReadExactly(uint8_t* into, size_t count) {
    // read may return fewer bytes than asked for, or be interrupted by a signal before it reads
    // any, so the loop goes on until count is used up.
    while (count > 0) {
      ssize_t n = read(fd, into, count);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail("cannot read");
      if (n == 0) throw PackError(source.path + ": the file became shorter while it was read");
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
    // Reaching the limit already counts as over, so output as large as the file is refused too.
    // With a limit of 100, writes of 60 and 40 bytes pass on the 60 and drop the 40.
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
  // Splitting at the last '=' lets a path hold the sign itself: "a=b=C.TXT" gives path "a=b" and
  // name "C.TXT". A plain path with '=' in it therefore needs an explicit name.
  size_t eq = argument.rfind('=');
  if (eq != std::string::npos) return {argument.substr(0, eq), argument.substr(eq + 1)};
  return {argument, BaseName(argument)};
}

std::vector<PackedMember> WriteLibrary(OutputFile& out, const std::vector<MemberSource>& sources,
                                       PackMethod method, const PackProgress& progress) {
  // Everything that can be known before writing is checked first.
  std::map<std::string, size_t> seen;
  for (size_t i = 0; i < sources.size(); i++) {
    const MemberSource& s = sources[i];
    std::string fault = MemberNameFault(s.name);
    if (!fault.empty()) {
      throw PackError(s.path + ": member name \"" + s.name + "\" refused: " + fault +
                          " (give the member an 8.3 name with PATH=NAME)",
                      true);
    }
    // The map keeps the index of the first source with this folded name, so that the message can
    // point to it. "Read.me" and "README" differ, but "a.txt" and "A.TXT" collide.
    auto [at, fresh] = seen.emplace(FoldCase(s.name), i);
    if (!fresh) {
      throw PackError(s.path + ": member name \"" + s.name + "\" is already used by " +
                          sources[at->second].path + " (names are compared without regard to case)",
                      true);
    }
  }
  uint64_t total = 0;
  uint64_t end = out.Position();
  for (const MemberSource& s : sources) {
    // Each file is closed again at the end of its turn, so a long list does not hold many
    // descriptors open.
    SourceFile file(s);
    if (file.size >= kFourGiB) {
      throw PackError(s.path + ": the file is 4 GiB or larger; a member holds less than 4 GiB");
    }
    total += file.size;
    end += kMemberRecordSize + file.size;  // a member never takes more than stored
  }
  if (end >= kFourGiB) {
    throw PackError(out.Path() + ": the library would pass 4 GiB, beyond the 32-bit sizes and "
                    "positions of the format");
  }

  std::vector<PackedMember> packed;
  std::vector<uint8_t> chunk(kChunkBytes);
  uint64_t done = 0;
  for (size_t i = 0; i < sources.size(); i++) {
    SourceFile file(sources[i]);
    const uint64_t size = file.size;
    // The file is opened anew and may have changed since the first pass, so both size limits are
    // tested again with its present size.
    if (size >= kFourGiB) {
      throw PackError(sources[i].path + ": the file is 4 GiB or larger; a member holds less than 4 GiB");
    }
    const uint64_t recordAt = out.Position();
    if (recordAt + kMemberRecordSize + size >= kFourGiB) {
      throw PackError(out.Path() + ": the library would pass 4 GiB at " +
                      MemberPlace(i, sources[i].name));
    }
    // Zeros hold the record's place, so that the data can follow at its final position; WriteAt
    // replaces them at the end of the turn.
    uint8_t record[kMemberRecordSize] = {};
    out.Write(record, sizeof record);

    MemberHeader header{};
    header.dateTime = DosDateTime(file.modified);
    header.expandedSize = static_cast<uint32_t>(size);
    // The name was held to 12 characters by the first pass, and the zeroed header leaves zero
    // bytes in the room after it.
    std::memcpy(header.name, sources[i].name.c_str(), sources[i].name.size());

    // An empty file has nothing to gain from compression, so it is stored with just its record.
    bool stored = method == PackMethod::kStore || size == 0;
    if (!stored) {
      // Compressed data must come out smaller than the file, else it is stored.
      LimitedSink limited(out, size);
      PieceWriter pieces(limited);
      Lh5Encoder encoder(pieces);
      for (uint64_t left = size; left > 0 && !limited.over;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
        file.ReadExactly(chunk.data(), n);
        encoder.Write(chunk.data(), n);
        left -= n;
        if (progress) progress(done + (size - left), total);
      }
      if (!limited.over) {
        // The encoder must finish first, since its last bytes still go into pieces. Either call
        // can bring the output to the limit, which is why limited.over is tested again below.
        encoder.Finish();
        pieces.Finish();
      }
      if (limited.over) {
        // Drops the partial compressed data but keeps the place of the record, then the file is
        // read again from its start.
        out.TruncateTo(recordAt + kMemberRecordSize);
        file.Rewind();
        stored = true;
      } else {
        header.storageCode = kStorageCompressed;
        header.storedSize = static_cast<uint32_t>(pieces.StoredBytes());
      }
    }
    if (stored) {
      // The count starts from done again, so after an abandoned compression the reported progress
      // steps back.
      for (uint64_t left = size; left > 0;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
        file.ReadExactly(chunk.data(), n);
        out.Write(chunk.data(), n);
        left -= n;
        if (progress) progress(done + (size - left), total);
      }
      header.storageCode = kStorageStored;
      header.storedSize = static_cast<uint32_t>(size);
    }
    done += size;
    EncodeMemberRecord(header, record);
    out.WriteAt(recordAt, record, sizeof record);
    packed.push_back({sources[i].name, header.expandedSize, header.storedSize, header.storageCode});
  }
  return packed;
}
