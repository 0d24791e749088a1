#include "redtool/read/container_input.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "redtool/system_calls.h"
#include "redtool/redtool_error.h"
#include "redtool/shown_text.h"

namespace {

constexpr size_t kBlockBytes = 64 << 10;

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// A reader of the container formats redtool looks into, and the
// compressions a tar file may come in.
ArchivePtr NewReader() {
  ArchivePtr a(archive_read_new());
  if (!a) throw std::bad_alloc();
  archive_read_support_format_iso9660(a.get());
  archive_read_support_format_zip(a.get());
  archive_read_support_format_7zip(a.get());
  archive_read_support_format_cab(a.get());
  archive_read_support_format_tar(a.get());
  archive_read_support_filter_gzip(a.get());
  archive_read_support_filter_bzip2(a.get());
  archive_read_support_filter_xz(a.get());
  return a;
}

std::string ArchiveFault(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "the container cannot be read";
}

// The member's path as the container holds it, without a leading "./" or "/".
std::string InnerPath(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  std::string path = name != nullptr ? name : "";
  while (path.rfind("./", 0) == 0) path.erase(0, 2);
  while (!path.empty() && path[0] == '/') path.erase(0, 1);
  return path;
}

bool SameIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The entry's data, streamed into a new memory file; -1 with fault set.
int CopyEntry(archive* a, std::string* fault) {
  const int fd = OpenScratchFile();
  if (fd < 0) {
    *fault = std::string("cannot make a memory file to hold it: ") + std::strerror(errno);
    return -1;
  }
  std::vector<uint8_t> block(kBlockBytes);
  for (;;) {
    const la_ssize_t got = archive_read_data(a, block.data(), block.size());
    if (got == 0) break;
    if (got < 0) {
      *fault = "cannot be read from its container: " + ArchiveFault(a);
      close(fd);
      return -1;
    }
    for (la_ssize_t done = 0; done < got;) {
      const ssize_t w = write(fd, block.data() + done, static_cast<size_t>(got - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        *fault = std::string("cannot be held in memory: ") + std::strerror(errno);
        close(fd);
        return -1;
      }
      done += w;
    }
  }
  return fd;
}

}  // namespace

std::optional<ContainerPath> SplitContainerPath(const std::string& path) {
  for (size_t at = path.find("//"); at != std::string::npos; at = path.find("//", at + 1)) {
    if (at == 0) continue;
    const std::string container = path.substr(0, at);
    struct stat st;
    if (stat(container.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      std::string inner = path.substr(at + 2);
      while (!inner.empty() && inner[0] == '/') inner.erase(0, 1);
      return ContainerPath{container, inner};
    }
  }
  return std::nullopt;
}

bool LooksLikeContainer(const uint8_t* p, size_t size) {
  const auto at = [&](size_t offset, const char* magic, size_t n) {
    return size >= offset + n && std::memcmp(p + offset, magic, n) == 0;
  };
  return at(0x8001, "CD001", 5) ||                 // ISO 9660: the first volume descriptor
         at(0, "PK\x03\x04", 4) ||                 // zip: a local file header
         at(0, "PK\x05\x06", 4) ||                 // zip: an empty one
         at(0, "7z\xBC\xAF\x27\x1C", 6) ||         // 7z
         at(0, "MSCF", 4) ||                       // cabinet
         at(257, "ustar", 5) ||                    // tar (POSIX and GNU)
         at(0, "\x1F\x8B", 2) || at(0, "BZh", 3) ||  // gzip, bzip2 (a tar inside, perhaps)
         at(0, "\xFD" "7zXZ\x00", 6);              // xz
}

bool ForEachContainerMember(int fd, uint64_t most,
                            const std::function<bool(const std::string&)>& wanted,
                            const std::function<void(ContainerMember&)>& take,
                            std::string* damaged) {
  ArchivePtr a = NewReader();
  if (lseek(fd, 0, SEEK_SET) != 0 || archive_read_open_fd(a.get(), fd, kBlockBytes) != ARCHIVE_OK)
    return false;
  archive_entry* entry = nullptr;
  bool any = false;
  for (;;) {
    const int status = archive_read_next_header(a.get(), &entry);
    if (status == ARCHIVE_EOF) return true;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      // Not a container at all, or one damaged after its first members.
      if (!any) return false;
      *damaged = ArchiveFault(a.get());
      return true;
    }
    any = true;
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    ContainerMember member;
    member.inner = InnerPath(entry);
    if (wanted && !wanted(member.inner)) continue;  // its data are passed over unread
    member.size = archive_entry_size_is_set(entry) ? static_cast<uint64_t>(archive_entry_size(entry)) : 0;
    if (member.size > most) {
      member.fault = "is " + std::to_string(member.size) +
                     " bytes, larger than any file that holds a library";
    } else {
      member.fd = CopyEntry(a.get(), &member.fault);
      if (member.fd >= 0) {
        struct stat st;
        if (fstat(member.fd, &st) == 0) member.size = static_cast<uint64_t>(st.st_size);
      }
    }
    take(member);
  }
}

int OpenContainerMember(const ContainerPath& path, uint64_t most) {
  const std::string shown = ShownText(path.container + "//" + path.inner);
  const int fd = open(path.container.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw RedtoolError(ShownText(path.container) + ": cannot open: " + std::strerror(errno));
  // Two passes when the name matches only without regard to case: the
  // container streams, and the first pass must know whether one matches.
  int found = -1;
  std::string fault, damaged;
  unsigned caseMatches = 0;
  std::string caseMatch;
  const auto pass = [&](bool exact) {
    return ForEachContainerMember(
        fd, most,
        [&](const std::string& inner) {
          if (exact && inner != path.inner && SameIgnoringAsciiCase(inner, path.inner)) {
            caseMatches++;
            caseMatch = inner;
          }
          return found < 0 && fault.empty() && inner == (exact ? path.inner : caseMatch);
        },
        [&](ContainerMember& m) {
          found = m.fd;
          fault = m.fault;
        },
        &damaged);
  };
  const bool container = pass(true);
  if (container && found < 0 && fault.empty() && caseMatches == 1) pass(false);
  close(fd);
  if (!container)
    throw RedtoolError(ShownText(path.container) +
                       ": is no container that redtool reads (ISO 9660, zip, 7z, cabinet, tar), "
                       "so it holds no " + ShownText(path.inner));
  if (!fault.empty()) throw RedtoolError(shown + ": " + fault);
  if (found < 0) {
    throw RedtoolError(shown + ": " + ShownText(path.container) + " holds no file " +
                       ShownText(path.inner) +
                       (damaged.empty() ? "" : " (the container is damaged: " + damaged + ")") +
                       (caseMatches > 1 ? " (several differ from it in case only)" : ""));
  }
  return found;
}
