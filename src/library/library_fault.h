// What went wrong reading a library, as a value: which fault, and the parts
// the loader's message is made of. The readers (records.h, locator.h,
// scan.h) fill one and return; they show nothing and never end the run. The
// loader's driver turns a fault into its box with LoaderFaultMessage; redtool
// and other callers say it in their own words.
#pragma once
#include <cstdint>

#include "winapi.h"

enum class LibraryFaultKind : uint8_t {
  kNone,
  // The record reader. text: the caller's context text ("" when none).
  kRecordCutShort,     // the record's first 4 bytes were there, the rest not
  kUnknownRecordType,  // number: the type byte
  kBadCheckValue,      // a context text was given, so a wrong check value is damage
  // A move of the library's file. text: what the move was for (below);
  // osError: the system's code when the system refused the move.
  kMoveRefused,        // the system refused it
  kMoveLandedElsewhere,  // an absolute move reached another position
  // The locator. number: the bytes asked for, count: the bytes read,
  // position: the position reached.
  kSearchReadFailed,
  kNoLibrary,          // no valid member record in the file
  // The scan. number: members expected, count: members found.
  kTooFewMembers,
  // number: free bytes, count: bytes needed; drive: the TEMP path's first
  // character as written; for a share, text: the TEMP path.
  kDriveTooFull,
  kVolumeTooFull,
};

// What a move was for; each has its own words in the loader's message.
enum class LibraryMove : uint8_t {
  kLocate,           // the locating loop's moves: the message is the bare prefix
  kFound,            // execute_find's move to its hit: "execute_find"
  kToLibraryStart,   // the scan's first move: "Error seeking within input file"
  kOverMemberData,   // the scan's move over a member's data: "Error skipping data"
};

struct LibraryFault {
  LibraryFaultKind kind = LibraryFaultKind::kNone;
  LibraryMove move = LibraryMove::kLocate;
  char drive = '\0';
  uint32_t number = 0;
  uint32_t count = 0;
  uint32_t position = 0;
  DWORD osError = 0;
  // The caller's context text, or for kVolumeTooFull the TEMP path whose
  // volume is meant; not owned.
  const char* text = nullptr;
  const char* path = nullptr;  // the library's file, as the caller named it; not owned
};

inline bool IsFault(const LibraryFault& f) { return f.kind != LibraryFaultKind::kNone; }

// The loader's message for a fault, exactly as its box shows it, in out
// (capacity bytes, at least 1000). The system's text for osError is asked
// for here.
void LoaderFaultMessage(const LibraryFault& fault, char* out, unsigned capacity);
