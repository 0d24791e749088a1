// The whole check that `redtool test` makes of one library, as a value: every
// record read before any member is decoded (so that the first fault named is
// the records', as the loader's scan meets it), every member decoded in full,
// every byte of the file accounted for, the names audited, the signature and
// the resources checked. test prints it; scan gives it for each find.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "redtool/read/library_reader.h"
#include "redtool/read/signature_check.h"

class ProgressBar;

struct LibraryCheck {
  uint32_t members = 0;               // records read (all of them when no fault came first)
  std::vector<std::string> faults;    // finished messages, in the order met; empty: all good
  std::vector<std::string> warnings;  // finished messages that change no verdict
  std::string codePageHint;           // the names look like another code page's (ansi_names.h)
  SignatureReport signature;
  bool Good() const { return faults.empty(); }
};

// Checks the library the reader found, decoding on workers threads. A member
// decoded whole is shown to memberGood (may be empty). A fault of decoding
// ends the check there, with that fault last.
LibraryCheck CheckLibrary(LibraryReader& reader, unsigned workers, ProgressBar* bar,
                          const std::function<void(const LibraryMember&)>& memberGood);
