#include "redtool/read/core_guard.h"

#include <cstdlib>

#include "diag/fatal.h"
#include "winapi.h"

thread_local std::jmp_buf* coreEscape = nullptr;

namespace {

thread_local std::string report;  // each thread its own, as it has its own core state

int KeepMessage(HWND, LPCSTR text, LPCSTR, UINT) {
  report = text ? text : "";
  return IDOK;
}

[[noreturn]] void LeaveCore(int code) {
  if (coreEscape == nullptr) std::_Exit(code);  // a report outside a guarded call
  std::longjmp(*coreEscape, 1);
}

}  // namespace

const std::string& CoreReport() { return report; }

void InstallCoreHooks() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  HostSetMessageBoxHook(KeepMessage);
  SetFatalExit(LeaveCore);
}
