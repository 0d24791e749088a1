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
#include "library/loader_plan.h"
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
  const int result = ReadMemberHeader(state.libraryHandle, &state.header, nullptr, &fault);
  switch (AfterRecordRead(result, state.expectedCount)) {
    case RecordStep::kMember: return true;
    case RecordStep::kEnd: return false;
    case RecordStep::kDamaged: StopOnLibraryFault(fault);
    case RecordStep::kCorrupted: break;
  }
  FatalError("%sThe file \"%s\" appears to be corrupted.  Expected %lu files.  Only found %lu files.",
             InstallErrorPrefix, ownPath, static_cast<uint32_t>(state.expectedCount),
             state.memberIndex);
}

[[noreturn]] void NotPlainName(const char* name) {
  FatalError(
      "%sFile \"%s\" in the library does not have a plain file name.  It cannot be extracted "
      "into the TEMP directory.",
      InstallErrorPrefix, name);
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

// One member, from its record (already read) to its closed output file, as
// the plan of the run (library/loader_plan.h) says.
void ExtractMember(LoaderState& state) {
  const char* name = state.header.name;
  const MemberPlan plan = PlanMember(state.header, state.memberIndex);
  switch (plan.step) {
    case MemberStep::kStopMarked: MarkedForDeletion(name);
    case MemberStep::kStopNotPlain: NotPlainName(name);
    case MemberStep::kPassOver:
      ESeekFHVerify(nullptr, state.libraryHandle, state.header.storedSize, kSeekCurrent, ownPath,
                    "WinMain: Error skipping data within input file");
      return;
    case MemberStep::kWrite:
    case MemberStep::kStopStorage: break;
  }

  if (plan.role == MemberRole::kEngine) {
    // The launcher: also sets outputPath to TEMP's VELMOTOR.EXE.
    ComposeLauncherForm(state);
  } else {
    if (plan.role == MemberRole::kData) ComposeDataForm(state);
    ComposePathIn(state.outputPath, state.tempDir, name, kTempDirectoryPlace);
  }

  // The loader's own hold on its synchronisation file would refuse this
  // member's open: it lets go as it does before the launch (closes and
  // removes the file), and from here on a second loader is no longer kept out.
  if (IsSyncFileName(name)) ReleaseSyncFile(state);

  // Created when missing, emptied when present: a longer older file of the
  // same name ends up holding exactly the member's bytes.
  EOpenFH(&state.outputHandle, state.outputPath, kOpenBinary | kOpenCreate | kOpenWrite | kOpenTruncate,
          0x80, "WinMain: opening output file");
  // An unknown storage code: the file has been created by now and stays, empty.
  if (plan.step == MemberStep::kStopStorage) MarkedForDeletion(name);
  if (state.header.storageCode == kStorageCompressed) {
    ExpandMember(state);
  } else {
    CopyStoredMember(state);
  }
  FlushFileBuffers(state.outputHandle);  // a failure is ignored
  ECloseFHClear(&state.outputHandle, state.outputPath, "WinMain: Error closing output file");

  if (plan.role == MemberRole::kSplash && state.splashPending) {
    ShowSplashIfPresent(state, state.tempDir, kTempDirectoryPlace);
  }
}
}  // namespace

void ExtractMembers(LoaderState& state) {
  while (LoopReadsPlace(state.memberIndex, state.expectedCount)) {
    if (!ReadNextRecord(state)) return;
    ExtractMember(state);
    ++state.memberIndex;
  }
}
