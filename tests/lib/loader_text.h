// The loader's message for a library fault, as its box would show it; empty
// when there is no fault.
//
//   EXPECT_EQ(LoaderText(appload(h, path, 0, 2, "C:\\")), "...");
#pragma once
#include <string>

#include "library/library_fault.h"

inline std::string LoaderText(const LibraryFault& fault) {
  if (!IsFault(fault)) return "";
  char message[1000];
  LoaderFaultMessage(fault, message, sizeof message);
  return message;
}
