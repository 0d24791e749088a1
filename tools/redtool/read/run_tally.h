// What a reading command over many files adds up: how each file ended, and
// the closing summary of the run (a line of text, or the last object of the
// JSON Lines).
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

// How one file ended.
enum class FileOutcome {
  kGood,        // every library in it whole
  kDamaged,     // a library in it is damaged
  kUnreadable,  // the file cannot be opened or read
  kNoLibrary,   // it holds no library (a fault for list and test, not for scan)
};

struct RunTally {
  uint64_t files = 0;
  uint64_t bytes = 0;
  uint64_t libraries = 0;  // libraries found, whole or damaged
  uint64_t damaged = 0;    // files with a damaged library
  uint64_t unreadable = 0;
  uint64_t withoutLibrary = 0;

  void Add(FileOutcome outcome, uint64_t librariesFound, uint64_t fileBytes);
  // Exit status 1 when any file was damaged or unreadable, or, when a
  // library is required (list, test), held none.
  bool Failed(bool libraryRequired) const;
};

// "3 files: 2 libraries found, 1 damaged, 0 unreadable, 1 without a library".
std::string SummaryLine(const RunTally& tally);
// {"summary": {"files": 3, "bytes": ..., "libraries": 2, "damaged": 1, ...}}
nlohmann::ordered_json SummaryJson(const RunTally& tally);
