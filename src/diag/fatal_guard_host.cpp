#include "diag/fatal_guard.h"

#include <cstdlib>
#include <mutex>

#include "diag/fatal.h"
#include "winapi.h"

namespace fatal_guard_detail {
thread_local std::jmp_buf* escape = nullptr;
}

namespace {
thread_local FatalReport report;
thread_local bool reportKept = false;

int KeepBox(HWND, LPCSTR text, LPCSTR title, UINT) {
  if (fatal_guard_detail::escape == nullptr) return HostWriteMessageBox(text, title);
  // A handler's box after the first belongs to the same report.
  if (!reportKept) {
    report.title = title ? title : "";
    report.text = text ? text : "";
    reportKept = true;
  }
  return IDOK;
}

[[noreturn]] void LeaveCore(int code) {
  // A report outside a guarded call ends the process, as without the guard;
  // _Exit, since other threads may still be running.
  if (fatal_guard_detail::escape == nullptr) std::_Exit(code);
  std::longjmp(*fatal_guard_detail::escape, 1);
}
}  // namespace

const FatalReport& LastFatalReport() { return report; }

void fatal_guard_detail::Install() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    HostSetMessageBoxHook(KeepBox);
    SetFatalExit(LeaveCore);
  });
}

void fatal_guard_detail::BeginReport() {
  report = {};
  reportKept = false;
}
