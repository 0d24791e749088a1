// Fatal reports inside a fuzz target.
//
// The core ends the process on every fatal condition (FatalError,
// FatalMemoryError). A fuzz target must survive them, since a refused input is
// the common case, so the fatal exit jumps back to the target's entry instead.
// The core has no destructors, so nothing is skipped by the jump; the module
// under test must be put back into a usable state by the target afterwards.
//
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
//     if (FUZZ_FATAL_LANDED()) { ResetWhatTheRunLeftHalfDone(); return 0; }
//     ... run the code under test ...
//     return 0;
//   }
#pragma once
#include <csetjmp>

extern jmp_buf fuzzFatalLanding;
// Installs the fatal exit that jumps to fuzzFatalLanding and a message box hook
// that keeps the reports off standard error (the last one is kept below).
void FuzzArmFatalExit();
// The text and title of the last message box, for a target that checks them.
extern char fuzzLastMessage[1024];
extern char fuzzLastTitle[128];

// True when control came back from a fatal report; false on the way in.
#define FUZZ_FATAL_LANDED() (FuzzArmFatalExit(), setjmp(fuzzFatalLanding) != 0)
