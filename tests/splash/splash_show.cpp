// Shows the splash of the bitmap named on the command line as the loader does
// (a hidden main window owns it, the screen size comes from the display), then
// stops in a fatal report, so that the splash stays on the screen behind the
// box for as long as the harness holds the box open. Failures to load the
// bitmap end in their own fatal reports.
//
// With TARVEX_SPLASH_ENGINE naming a program, that program is started (and
// waited for) while the splash is up: the tests' engine must see the splash
// then, which shows that it would see one left open by the loader.
#include "diag/fatal.h"
#include "diag/process_values.h"
#include "splash/splash_window.h"
#include "winapi.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR line, int) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = instance;
  wc.lpszClassName = "SplashShowMain";
  RegisterClassA(&wc);
  mainWindow = CreateWindowExA(0, "SplashShowMain", "splash show", WS_OVERLAPPEDWINDOW,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               nullptr, nullptr, instance, nullptr);
  HDC screen = GetDC(nullptr);
  screenWidth = static_cast<uint32_t>(GetDeviceCaps(screen, HORZRES));
  screenHeight = static_cast<uint32_t>(GetDeviceCaps(screen, VERTRES));
  ReleaseDC(nullptr, screen);

  ShowSplash(line, instance);
  char engine[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("TARVEX_SPLASH_ENGINE", engine, MAX_PATH);
  if (n != 0 && n < MAX_PATH) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (CreateProcessA(engine, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
      WaitForSingleObject(process.hProcess, INFINITE);
      CloseHandle(process.hProcess);
      CloseHandle(process.hThread);
    }
  }
  FatalError("The splash is up: %s", splashWindow.window != nullptr ? "shown" : "no window");
}
