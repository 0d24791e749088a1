// Calling the core where a fatal report must not end the process (host only):
// redtool, which turns the core's refusals into its own messages; the unit
// tests, which check a report's title and text; the fuzz targets, for which a
// refused input is the common case.
//
// Inside GuardedCore a fatal report's box is kept instead of shown, and the
// report's exit jumps back to the guarded call, which then answers false.
// Outside a guarded call boxes and exits are as without the guard. Threads may
// make guarded calls side by side: each has its own escape and report, as it
// has its own core state on the host (TARVEX_PER_THREAD).
//
// The jump passes over the frames between the report and the guarded call.
// The core has no destructors, so it skips nothing there; the function given
// must hold nothing that needs one either, and whatever module it left half
// done must be put back by the caller.
//
//   if (!GuardedCore([&] { ReadMemberHeader(file, &header, "ctx"); }))
//     std::puts(LastFatalReport().text.c_str());
#pragma once
#include <csetjmp>
#include <string>

struct FatalReport {
  std::string title;  // "Tarvex Error", "vELMORAN Memory Error"
  std::string text;
};

// The first box of this thread's last guarded call that ended in a report.
const FatalReport& LastFatalReport();

namespace fatal_guard_detail {
extern thread_local std::jmp_buf* escape;  // innermost guarded call of this thread
void Install();                            // the box and exit hooks, once per process
void BeginReport();                        // clears this thread's report
}  // namespace fatal_guard_detail

// Runs f; false when the core made a fatal report instead of returning.
template <class F>
bool GuardedCore(F f) {
  namespace d = fatal_guard_detail;
  d::Install();
  std::jmp_buf here;
  std::jmp_buf* const outer = d::escape;
  d::escape = &here;
  d::BeginReport();
  if (setjmp(here) == 0) {
    f();
    d::escape = outer;
    return true;
  }
  d::escape = outer;
  return false;
}
