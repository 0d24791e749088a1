#include "redtool/pack/member_roles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "diag/safe.h"
#include "format/byte_order.h"
#include "format/pe_image.h"
#include "library/loader_plan.h"
#include "library/windows_names.h"
#include "redtool/ansi_names.h"
#include "redtool/shown_text.h"
#include "splash/splash_check.h"

namespace {

bool Is(const std::string& name, const char* special) { return EqualNoCase(name.c_str(), special); }

std::string Place(size_t i, const MemberSource& s) {
  return "member " + std::to_string(i + 1) + " \"" + ShownName(s.name) + "\" (" + ShownText(s.path) + ")";
}

// How to make a bitmap the loader shows, for the refusals: ImageMagick's
// own BMP has a 124-byte header that the loader refuses; BMP3 is the 40-byte
// one, and a palette of at most 256 colours keeps it at 8 bits or fewer.
constexpr char kMakeSplash[] =
    "ImageMagick makes one with: convert in.png -type palette BMP3:intro.bmp";

// The header the file carries, for a refusal: what begins it, or the size
// of its header when it is a BMP file; empty when it cannot be read.
std::string WhatItHolds(const std::string& path) {
  uint8_t front[18] = {};
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return "";
  const ssize_t n = pread(fd, front, sizeof front, 0);
  close(fd);
  if (n < 2 || front[0] != 'B' || front[1] != 'M') return "the file does not begin with \"BM\"; ";
  if (n < 18) return "the file ends inside its header; ";
  const uint32_t header = ReadLe32(front + 14);
  return "its header is " + std::to_string(header) + " bytes long" +
         (header == 108 || header == 124 ? " (BITMAPV4HEADER or V5, as ImageMagick writes BMP by default); "
                                         : "; ");
}

// Why the loader could not show this file as its splash, or empty when it
// can: the loader's own steps and its own message for each refusal.
std::string SplashRefusal(const std::string& path) {
  BITMAPINFOHEADER header;
  const SplashFault fault = CheckSplashBitmap(path.c_str(), &header);
  if (fault == SplashFault::kNone) return "";
  // The loader names the bitmap by its path in TEMP; "..." stands for it.
  std::string message = SplashFaultMessage(fault);
  if (size_t at = message.find("%s"); at != std::string::npos) message.replace(at, 2, "...");
  const std::string stops = "it would stop with \"" + message + "\"";
  switch (fault) {
    case SplashFault::kCannotOpen:
      return "";  // reported, with the reason, as an input that cannot be read
    case SplashFault::kNotADib:
      return "it is no bitmap the loader reads: " + stops + "; " + WhatItHolds(path) +
             "the loader reads a Windows BMP file with the 40-byte BITMAPINFOHEADER or the "
             "12-byte BITMAPCOREHEADER, of 1, 4, 8 or 24 bits per pixel; " + kMakeSplash;
    case SplashFault::kNoPalette:
      return "a bitmap of " + std::to_string(header.biBitCount) +
             " bits per pixel has no colour table, for which the loader makes no palette: " +
             stops + " (use 1, 4, 8 or 24 bits per pixel; " + kMakeSplash + ")";
    default:
      return "its compressed image cannot be read: " + stops + " (save it uncompressed; " +
             kMakeSplash + ")";
  }
}

// Why the loader could not start this file as the engine, or empty when it
// can: its launch asks Windows for a process of it, which takes a PE32
// program for i386 and nothing else.
std::string EngineFault(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return "";  // reported, with the reason, as an input that cannot be read
  // The MS-DOS header, then the PE headers wherever it says they are: a long
  // MS-DOS stub puts them far into the file.
  struct stat st;
  uint8_t msDos[kMsDosHeaderSize], pe[kPeHeadersReadSize];
  ssize_t n = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? pread(fd, msDos, sizeof msDos, 0) : -1;
  if (n < 0) {
    close(fd);
    return "";  // reported as an input that cannot be read
  }
  const uint32_t fileSize = static_cast<uint32_t>(std::min<uint64_t>(st.st_size, UINT32_MAX));
  uint32_t peAt = 0;
  PeHeaders headers;
  PeFault fault = FindPeHeader({msDos, 0, static_cast<uint32_t>(n), fileSize}, &peAt);
  if (fault == PeFault::kNone) {
    n = pread(fd, pe, sizeof pe, peAt);
    fault = ReadPeHeaders({pe, peAt, static_cast<uint32_t>(n < 0 ? 0 : n), fileSize}, peAt, &headers);
  }
  close(fd);
  switch (fault) {
    case PeFault::kNone: break;
    case PeFault::kNoMsDosHeader: return "it is no Windows program (it does not begin with \"MZ\")";
    case PeFault::kNoPeSignature: return "it is an MS-DOS program, not a Windows one (no PE header)";
    case PeFault::kCutShort: return "its PE headers are cut short";
    case PeFault::kUnknownMagic: return "its PE optional header is of an unknown kind";
  }
  char machine[8];
  std::snprintf(machine, sizeof machine, "0x%04X", headers.machine);
  if (headers.magic != kPe32Magic) return "it is a 64-bit program (PE32+), not a 32-bit one";
  if (headers.machine != kPeMachineI386) return std::string("it is a program for machine ") + machine + ", not for i386";
  if (headers.characteristics & kPeFileDll) return "it is a DLL, not a program";
  if (!(headers.characteristics & kPeFileExecutableImage)) return "it is not marked as an executable image";
  return "";
}

}  // namespace

// The loader's plan for a member of this name at place i, as it is packed.
MemberPlan PlanOf(const MemberSource& s, size_t i) {
  MemberHeader header{};
  std::memcpy(header.name, s.name.data(), std::min<size_t>(s.name.size(), kMemberNameBytes));
  header.storageCode = kStorageCompressed;
  return PlanMember(header, static_cast<uint32_t>(i));
}

std::vector<std::string> LoaderRoleFaults(const std::vector<MemberSource>& sources) {
  std::vector<std::string> faults;
  RunSoFar run;
  for (size_t i = 0; i < sources.size(); i++) {
    const MemberSource& s = sources[i];
    const MemberPlan plan = PlanOf(s, i);
    const MemberRole role = plan.role;
    NoteMember(run, plan);
    if (i == 0 && PassesOverLibrary(s.name.c_str())) {
      faults.push_back(Place(i, s) + ": the loader passes over a library whose first member is " +
                       kPassedOverLibraryName + ", and would not find this one");
    }
    if (role == MemberRole::kPlain && Is(s.name, kEngineMemberName)) {
      faults.push_back(Place(i, s) + ": the engine counts only in the first three places; here "
                       "the loader extracts it as a plain file and starts no engine from it");
    }
    if (role == MemberRole::kPlain && Is(s.name, kSplashMemberName)) {
      faults.push_back(Place(i, s) + ": the splash counts only in the first two places; here "
                       "the loader extracts it and does not show it (use --splash FILE)");
    }
    if (role != MemberRole::kEngine && SameWindowsFile(s.name.c_str(), kEngineWrittenName, kDefaultCodePage)) {
      faults.push_back(Place(i, s) + ": the loader writes the engine as VELMOTOR.EXE; a member "
                       "of that name would replace it, or be replaced");
    }
    if (role == MemberRole::kEngine) {
      std::string fault = EngineFault(s.path);
      if (!fault.empty()) {
        faults.push_back(Place(i, s) + ": the loader cannot start it as the engine: " + fault +
                         "; Windows would refuse to run it on the user's machine");
      }
    }
    if (role == MemberRole::kSplash) {
      std::string fault = SplashRefusal(s.path);
      if (!fault.empty()) faults.push_back(Place(i, s) + ": the loader cannot show it as the splash: " + fault);
    }
  }
  if (!StartsEngine(run)) {
    faults.push_back("no engine: the loader would stop with \"Error finding installation engine\"; "
                     "the engine must be V32.EXE in one of the first three places (use --engine FILE)");
  } else if (!run.engine) {
    faults.push_back("no engine: with PAYLOAD.DAT and no V32.EXE in the first three places, the "
                     "loader starts a VELMOTOR.EXE that this installer does not write (use --engine FILE)");
  }
  return faults;
}

std::vector<std::string> LoaderRoleWarnings(const std::vector<MemberSource>& sources) {
  std::vector<std::string> warnings;
  for (size_t i = 0; i < sources.size(); i++) {
    if (!IsSyncFileName(sources[i].name.c_str())) continue;
    warnings.push_back(Place(i, sources[i]) + ": the loader keeps its synchronisation file " +
                       kSyncFileName + " in TEMP until it starts the engine, so that a second "
                       "loader started meanwhile stops; to extract this member it lets go of "
                       "that file early, and from this member on a second loader is not kept out");
  }
  return warnings;
}
