#include "redtool/pack/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "format/count_text_place_host.h"
#include "format/member_record.h"
#include "format/pe_image.h"
#include "library/locator.h"
#include "redtool/pack/resource_section.h"
#include "redtool/redtool_error.h"
#include "redtool/shown_text.h"
#include "redtool/system_calls.h"

namespace {

// Ends the messages that the right loader file would settle, hence the leading semicolon.
constexpr char kNameTheBareLoader[] = "; name the bare TARVEX.EXE";

// 51200 as "51,200".
std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n);
  // Works from the right, so a comma never shifts a place still to come: 1234567 becomes 1234,567
  // and then 1,234,567.
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string PeFaultText(PeFault fault) {
  // The texts go between "not a loader: " and the advice to name the bare loader, so they have
  // neither a capital nor a full stop.
  switch (fault) {
    case PeFault::kNoMsDosHeader: return "it is no Windows program (it does not begin with \"MZ\")";
    case PeFault::kNoPeSignature: return "it is no Windows program (it has no PE header)";
    case PeFault::kCutShort: return "its PE headers are cut short";
    case PeFault::kUnknownMagic: return "its PE optional header is of an unknown kind";
    case PeFault::kNone: break;
  }
  return "";
}

// The members of the library that starts at `at` in bytes, as far as whole
// records with their data run before end.
unsigned CountMembers(const std::vector<uint8_t>& bytes, uint64_t at, uint64_t end) {
  unsigned members = 0;
  // The length is tested first, so that the record checks are given a whole record.
  while (at + kMemberRecordSize <= end && BeginsMemberRecord(&bytes[at]) &&
         MemberRecordChecksOut(&bytes[at])) {
    MemberHeader header;
    DecodeMemberRecord(&bytes[at], &header);
    members++;
    // The sum is made in 64 bits: a stored size near 4 GiB carries it past end and stops the loop,
    // where 32 bits could wrap back to an earlier record.
    at += kMemberRecordSize + uint64_t{header.storedSize};
  }
  return members;
}

// Where the loader's own search (with its "k.exe" rule) finds a library in
// the file open as fd; nullopt when it finds none.
std::optional<uint32_t> LibraryTheLoaderFinds(int fd, uint32_t size, const std::string& path) {
  HANDLE file = reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
  uint32_t found = 0;
  std::vector<uint8_t> search(kFindBufferMaximum);
  if (lseek(fd, 0, SEEK_SET) != 0 ||
      IsFault(LocateLibrary(file, size, path.c_str(), {search.data(), kFindBufferMaximum}, &found))) {
    return std::nullopt;
  }
  return found;
}

// Why the loader's bytes are no bare loader image, or empty when they are;
// for a signed loader, where its signature lies.
std::string NotBare(LoaderImage* loader, int fd) {
  const std::vector<uint8_t>& bytes = loader->bytes;
  const std::string& path = loader->path;
  // Nothing is lost in the cast: ReadLoader has already refused files of 4 GiB or more.
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  // The whole file counts as image until a signature is found behind it.
  loader->imageBytes = size;
  const PeBytes held{bytes.data(), 0, size, size};
  PeHeaders headers;
  if (PeFault fault = ReadPeImage(held, &headers); fault != PeFault::kNone) {
    return ShownText(path) + ": not a loader: " + PeFaultText(fault) + kNameTheBareLoader;
  }
  const uint64_t imageEnd = PeImageEnd(held, headers);
  if (imageEnd > size) {
    return ShownText(path) + ": not a loader: it is cut short: its sections reach offset " + Grouped(imageEnd) +
           ", the file ends at " + Grouped(size) + kNameTheBareLoader;
  }
  // A signature's table may follow the image, after up to seven zero bytes.
  const CertificateTable certificate = PeCertificateTable(held, headers);
  // Bytes from imageEnd up to end are foreign to a bare loader; a signature and its zero padding
  // are kept out of that range.
  uint64_t end = size;
  if (certificate.size != 0 && certificate.offset >= imageEnd &&
      certificate.offset - imageEnd < kCertificateAlignment) {
    end = imageEnd;
    // With an image ending at 51,205 and a table at 51,208, three zero bytes leave end at 51,205
    // and the loader counts as signed. If one of them is not zero, end becomes 51,208 and the
    // three bytes are refused below.
    for (uint64_t at = imageEnd; at < certificate.offset; at++) {
      if (bytes[at] != 0) end = certificate.offset;
    }
    loader->signed_ = end == imageEnd;
    // Only this much is copied into the installer: the signature and its padding stay behind.
    loader->imageBytes = end;
    loader->certificateEntryAt = ReadPeDirectory(held, headers, kPeCertificateTable).entryAt;
  } else if (certificate.size != 0 && certificate.offset >= imageEnd) {
    end = certificate.offset;  // something lies between the image and the table
  }
  // The loader stops at the first library it finds: one in these bytes
  // would be found before the new one, which it would never reach.
  if (std::optional<uint32_t> library = LibraryTheLoaderFinds(fd, size, path)) {
    // Counted up to end, so that the signature's bytes are not taken for members.
    const unsigned members = CountMembers(bytes, *library, end);
    return ShownText(path) + ": already carries a library of " + std::to_string(members) +
           (members == 1 ? " member" : " members") + " at offset " + Grouped(*library) +
           (*library < imageEnd ? ", inside its image" : "") +
           ", which the loader would extract instead of the new one" + kNameTheBareLoader;
  }
  if (end > imageEnd) {
    if (BeginsMemberRecord(&bytes[imageEnd]) && end - imageEnd >= kMemberRecordSize) {
      // A library the loader passes over (first member "k.exe") or whose first
      // record is damaged: not what a bare loader ends with either.
      return ShownText(path) + ": already carries a library at offset " + Grouped(imageEnd) +
             " after its last section, which the loader would pass over" + kNameTheBareLoader;
    }
    return ShownText(path) + ": " + Grouped(end - imageEnd) + " bytes follow its last section at offset " +
           Grouped(imageEnd) + "; a bare loader ends there" + kNameTheBareLoader;
  }
  return "";
}

}  // namespace

std::string MisplacedLibrary(const std::vector<uint8_t>& image) {
  // The image and a library of one empty member behind it, in a file of its
  // own for the loader's search to read.
  MemberHeader probe{};
  probe.recordType = kMemberRecordType;
  probe.recordLength = kMemberRecordSize;
  probe.storageCode = kStorageStored;
  std::memcpy(probe.name, "PROBE", 5);
  std::vector<uint8_t> file(image);
  file.resize(image.size() + kMemberRecordSize);
  EncodeMemberRecord(probe, &file[image.size()]);
  const int fd = OpenScratchFile();
  if (fd < 0) throw RedtoolError(std::string("cannot make a file in memory: ") + std::strerror(errno));
  for (size_t done = 0; done < file.size();) {
    const ssize_t n = write(fd, file.data() + done, file.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : EIO;
      close(fd);
      throw RedtoolError(std::string("cannot write a file in memory: ") + std::strerror(err));
    }
    done += static_cast<size_t>(n);
  }
  const std::optional<uint32_t> found =
      LibraryTheLoaderFinds(fd, static_cast<uint32_t>(file.size()), "the installer");
  close(fd);
  if (!found) {
    return "the loader takes for a member record of \"k.exe\", which sends its search past "
           "the installer's library";
  }
  if (*found != image.size()) {
    return "the loader takes for a member record, at offset " + Grouped(*found) +
           ", from where it would extract instead of the installer's library";
  }
  return "";
}

std::optional<LoaderImage> ReadLoader(const std::string& path, bool writeCount,
                                      const std::function<bool(const struct stat&)>& isOutput,
                                      FaultList* faults) {
  // Notes the fault and gives the empty result, so the caller can go on to gather other faults
  // before it settles them.
  auto fault = [&](const std::string& text) {
    faults->Add(FaultKind::kUnreadable, text);
    return std::nullopt;
  };
  // Opened without waiting, in case it is a FIFO.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fault(ShownText(path) + ": cannot open the loader: " + std::strerror(errno));
  LoaderImage loader{path, {}, 0};
  struct stat st;
  // The checks leave their message here instead of returning, so that one close serves them all.
  // They ask about the open descriptor, not the path, and so judge the very file that is read.
  std::string refused;
  if (fstat(fd, &st) != 0) {
    refused = ShownText(path) + ": cannot read the loader: " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    refused = ShownText(path) + ": cannot open the loader: it is " + FileKind(st.st_mode) +
              ", not a file (give --loader TARVEX.EXE)";
  } else if (isOutput && isOutput(st)) {
    // isOutput may be empty, and calling an empty function would throw.
    refused = ShownText(path) + ": the loader is the output file itself; the loader file is never changed";
  } else if (static_cast<uint64_t>(st.st_size) > kLargestLibraryEnd) {
    refused = ShownText(path) + ": not a loader: it is 4 GiB or larger" + kNameTheBareLoader;
  } else {
    uint8_t chunk[1 << 16];
    for (;;) {
      ssize_t n = read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) refused = ShownText(path) + ": cannot read the loader: " + std::strerror(errno);
      // Ends the loop on an error as well as at the end of the file; refused tells the two apart.
      if (n <= 0) break;
      loader.bytes.insert(loader.bytes.end(), chunk, chunk + n);
    }
    // Needs the descriptor still open, because the loader's search reads the file itself and not
    // the bytes in memory.
    if (refused.empty()) refused = NotBare(&loader, fd);
  }
  close(fd);
  if (!refused.empty()) return fault(refused);
  if (writeCount) {
    std::vector<uint64_t> found = FindCountTextAsBuilt(loader.bytes.data(), loader.bytes.size());
    // With no place there is nothing to write the count over, and with several it is unclear which
    // one the loader reads.
    if (found.size() != 1) {
      return fault(ShownText(path) + ": the member count text \"" + kCountTextAsBuilt + "\" occurs " +
                   std::to_string(found.size()) +
                   " times in the loader's initialised data, not once (use --no-count to build "
                   "without a count)");
    }
    // An offset in the loader's file, which holds in the installer too because the image is copied
    // to its front.
    loader.countAt = found[0];
  } else if (CountTextSlot slot = FindCountTextSlot(loader.bytes.data(), loader.bytes.size());
             slot.places == 1 && slot.given) {
    // Without a new count the old text would stay: a loader that says 12 would hold a library of 5
    // members to 12.
    return fault(ShownText(path) + ": its count text \"" + slot.text + "\" gives a count of " +
                 std::to_string(slot.value) + ", to which the loader would hold the new library" +
                 kNameTheBareLoader);
  }
  return loader;
}

std::vector<PackedMember> WriteInstaller(OutputFile& out, const LoaderImage& loader,
                                         const std::vector<MemberSource>& sources,
                                         const std::vector<SeenSource>& seen, PackMethod method,
                                         bool writeCount, const PackProgress& progress,
                                         const std::optional<std::time_t>& sourceDateEpoch) {
  // out has to be empty here: the WriteAt calls below use offsets within the loader.
  out.Write(loader.bytes.data(), loader.imageBytes);
  if (loader.signed_) {
    // The signature is not copied, so its directory entry is cleared; left as it was, it would
    // point into the library.
    const uint8_t zeros[kPeDirectoryEntrySize] = {};
    out.WriteAt(loader.certificateEntryAt, zeros, kPeDirectoryEntrySize);
  }
  std::vector<PackedMember> packed = WriteLibrary(out, sources, seen, method, progress, sourceDateEpoch);
  if (writeCount) {
    char text[kCountTextChars];
    // The number comes from the members WriteLibrary reports as packed, so the text is filled in
    // afterwards, over the one in the copied image.
    WriteCountText(static_cast<uint32_t>(packed.size()), text);
    out.WriteAt(loader.countAt, text, kCountTextChars);
  }
  // Last, because a PE checksum covers the whole file: a later change to the entry, the library or
  // the count would make it wrong.
  WriteInstallerChecksum(out, loader.bytes);
  return packed;
}
