#include "driver/member_loop.h"

#include "decompress/decompress.h"
#include "driver/decompress_fault.h"
#include "diag/fatal.h"
#include "diag/memory.h"
#include "driver/bounded_text.h"
#include "driver/engine_launch.h"
#include "driver/library_fault_report.h"
#include "driver/paths.h"
#include "driver/splash_lookup.h"
#include "driver/startup_checks.h"
#include "format/count_text.h"
#include "format/member_roles.h"
#include "library/plain_name.h"
#include "fileio/fileio.h"

namespace {
constexpr uint32_t kLeastCopyChunk = 512, kMostCopyChunk = 30000;

// A write into the output file failed (a full drive, most often): the partial
// member is removed, then the run ends with a message that names the file and
// gives the system's reason.
[[noreturn]] void OutputWriteFailed(LoaderState& state) {
  // Taken first: the close and the removal set the last error anew.
  char reason[kCompositionCapacity] = "";
  if (const char* osText = EGetOSErrorMsg(nullptr)) {
    for (uint32_t i = 0; osText[i] != '\0' && i < sizeof reason - 1; ++i) reason[i] = osText[i];
  }
  CloseHandle(state.outputHandle);
  state.outputHandle = INVALID_HANDLE_VALUE;
  DeleteFileA(state.outputPath);
  ComposeFileMessage("%s\nUnable to write file: %s\n\n%s", InstallErrorPrefix, state.outputPath,
                     reason);
  FatalError(fileMessage);
}

// Writes all count bytes: a write that reports success with fewer bytes goes
// on with the rest, and one that writes nothing is a full drive.
void WriteOutput(LoaderState& state, const uint8_t* bytes, uint32_t count) {
  while (count > 0) {
    uint32_t put = 0;
    if (EWriteFH(&put, 0, bytes, count, state.outputHandle, nullptr) != 0) OutputWriteFailed(state);
    if (put == 0) {
      SetLastError(ERROR_DISK_FULL);
      OutputWriteFailed(state);
    }
    bytes += put;
    count -= put < count ? put : count;
  }
}

// A stored member's bytes, copied in chunks as the checked copy does; a
// failed read ends the run with the read message and the context "unable".
void CopyStoredMember(LoaderState& state) {
  uint8_t* buffer = nullptr;
  uint32_t chunk = 0;
  EMemCallocBestSize(&buffer, kLeastCopyChunk, kMostCopyChunk, &chunk, "ECopyFHLen");
  for (uint32_t left = state.header.expandedSize; left > 0;) {
    const uint32_t n = left < chunk ? left : chunk;
    EReadFH(nullptr, state.libraryHandle, buffer, n, "unable");
    WriteOutput(state, buffer, n);
    left -= n;
  }
  EMemFree(&buffer);
}

[[noreturn]] void MarkedForDeletion(const char* name) {
  FatalError(
      "%sFile \"%s\" is marked for deletion.  It appears that you have added a .RED file without "
      "first packing it.",
      InstallErrorPrefix, name);
}

// Reads the next record. false: the library has ended (no count, end of the
// file or a record whose check value fails, which reads the same).
bool ReadNextRecord(LoaderState& state) {
  LibraryFault fault;
  int result = ReadMemberHeader(state.libraryHandle, &state.header, nullptr, &fault);
  if (result == kRecordRead) return true;
  if (result == kRecordFault) StopOnLibraryFault(fault);
  if (state.expectedCount == kNoMemberCount && result == kRecordEnd) return false;
  // With a count any failure is damage; without one, bytes that do not begin
  // a record are damage too (the previous member is never extracted again).
  FatalError("%sThe file \"%s\" appears to be corrupted.  Expected %lu files.  Only found %lu files.",
             InstallErrorPrefix, ownPath, static_cast<uint32_t>(state.expectedCount),
             state.memberIndex);
}

void ComposeOutputPath(LoaderState& state) {
  const char* name = state.header.name;
  if (!IsPlainFileName(name)) {
    FatalError(
        "%sFile \"%s\" in the library does not have a plain file name.  It cannot be extracted "
        "into the TEMP directory.",
        InstallErrorPrefix, name);
  }
  ComposePathIn(state.outputPath, state.tempDir, name, kTempDirectoryPlace);
}

// A member's stored data expanded into its output file. A success leaves the
// library file right after the member's stored data, where the next record
// begins; a failed write of a chunk is the output's failure, and any coded
// condition ends the run with the decompressor's one text.
void ExpandMember(LoaderState& state) {
  const DecompressResult result =
      Decompress(LoaderExpandRequest(state.libraryHandle, state.outputHandle,
                                     state.header.storedSize, state.header.expandedSize));
  if (result.status == DecompressStatus::kWriteFailed) OutputWriteFailed(state);
  EndOnDecompressFault(result);
}

// Writes the member's data into the open output file by its storage code.
void WriteMemberData(LoaderState& state) {
  switch (state.header.storageCode) {
    case kStorageCompressed:
      ExpandMember(state);
      break;
    case kStorageStored:
      CopyStoredMember(state);
      break;
    default:
      // The output file has been created by now and stays, empty.
      MarkedForDeletion(state.header.name);
  }
}

// One member, from its record (already read) to its closed output file.
void ExtractMember(LoaderState& state) {
  const char* name = state.header.name;
  const MemberRole role = RoleOf(name, state.memberIndex);

  if (state.header.storageCode == kStorageMarkedForDeletion) MarkedForDeletion(name);

  if (role == MemberRole::kEngine) {
    // The launcher: also sets outputPath to TEMP's VELMOTOR.EXE.
    ComposeLauncherForm(state);
  } else if (role == MemberRole::kSkipped) {
    ESeekFHVerify(nullptr, state.libraryHandle, state.header.storedSize, kSeekCurrent, ownPath,
                  "WinMain: Error skipping data within input file");
    return;
  } else {
    if (role == MemberRole::kData) ComposeDataForm(state);
    ComposeOutputPath(state);
  }

  // The loader's own hold on its synchronisation file would refuse this
  // member's open: it lets go as it does before the launch (closes and
  // removes the file), and from here on a second loader is no longer kept out.
  if (IsSyncFileName(name)) ReleaseSyncFile(state);

  // Created when missing, emptied when present: a longer older file of the
  // same name ends up holding exactly the member's bytes.
  EOpenFH(&state.outputHandle, state.outputPath, kOpenBinary | kOpenCreate | kOpenWrite | kOpenTruncate,
          0x80, "WinMain: opening output file");
  WriteMemberData(state);
  FlushFileBuffers(state.outputHandle);  // a failure is ignored
  ECloseFHClear(&state.outputHandle, state.outputPath, "WinMain: Error closing output file");

  if (role == MemberRole::kSplash && state.splashPending) {
    ShowSplashIfPresent(state, state.tempDir, kTempDirectoryPlace);
  }
}
}  // namespace

void ExtractMembers(LoaderState& state) {
  const uint32_t bound = static_cast<uint32_t>(state.expectedCount);
  while (state.memberIndex < bound) {
    if (!ReadNextRecord(state)) return;
    ExtractMember(state);
    ++state.memberIndex;
  }
}
