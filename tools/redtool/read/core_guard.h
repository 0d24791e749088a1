// Calls into the loader's core from redtool. The core ends the process on
// every fatal condition (a message box, then the exit); redtool instead takes
// the report over: the box's text is kept, and the exit jumps back to the
// guarded call, which then answers false. Threads may make guarded calls side
// by side: each has its own escape and report (and, in the host build, its
// own decompressor).
#pragma once
#include <csetjmp>
#include <string>

// The text of the core's last fatal report.
const std::string& CoreReport();

// Installs the hooks (once) and returns the place a fatal exit jumps to.
void InstallCoreHooks();
extern thread_local std::jmp_buf* coreEscape;  // each thread its own

// Runs f; false when the core made a fatal report instead of returning. f must
// hold nothing that needs a destructor: the jump passes over its frames.
template <class F>
bool GuardedCore(F f) {
  InstallCoreHooks();
  std::jmp_buf here;
  std::jmp_buf* outer = coreEscape;
  coreEscape = &here;
  if (setjmp(here) == 0) {
    f();
    coreEscape = outer;
    return true;
  }
  coreEscape = outer;
  return false;
}
