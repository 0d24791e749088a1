// The loader's process start and orderly exit, in place of a C run-time
// library's start-up code: the static constructors, the arguments cut from
// the process's command line, WinMain with the instance handle and the show
// state the process was started with; exit ends the process with its code.
#include "loader_runtime/command_line.h"
#include "winapi.h"

// The linker's list of static constructors: -1, the constructors, a null.
extern "C" void (*__CTOR_LIST__[])();

namespace {
// In reverse order of the list, as the compiler's own start-up runs them.
void RunStaticConstructors() {
  unsigned count = 0;
  while (__CTOR_LIST__[count + 1] != nullptr) ++count;
  for (; count > 0; --count) __CTOR_LIST__[count]();
}

int StartedShowState() {
  STARTUPINFOA info = {};
  info.cb = sizeof info;
  GetStartupInfoA(&info);
  return (info.dwFlags & STARTF_USESHOWWINDOW) ? info.wShowWindow : SW_SHOWDEFAULT;
}
}  // namespace

// The entry point. Windows guarantees only 4-byte alignment of the stack here.
extern "C" [[noreturn, gnu::force_align_arg_pointer]] void LoaderStart() {
  RunStaticConstructors();
  char* arguments = const_cast<char*>(CommandLineArguments(GetCommandLineA()));
  ExitProcess(static_cast<UINT>(
      WinMain(GetModuleHandleA(nullptr), nullptr, arguments, StartedShowState())));
}

// Nothing is buffered and nothing registered to run at exit: ending the
// process is the whole of the orderly exit.
extern "C" [[noreturn]] void exit(int code) { ExitProcess(static_cast<UINT>(code)); }
