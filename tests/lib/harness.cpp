// The end-to-end harness: starts a win32 program, answers the message boxes it
// shows and reports what it saw, one JSON object per line on standard output.
//
//   harness [options] [--] PROGRAM [ARG...]
//     --cmdline TEXT     the child's whole command line, used as it stands
//                        (PROGRAM then only names the file to start)
//     --cwd DIR          the child's working directory
//     --env NAME=VALUE   set a variable in the child's environment (repeatable)
//     --unset NAME       remove a variable from the child's environment
//     --timeout MS       kill the child after MS milliseconds (default 60000)
//     --box-timeout MS   kill the child MS milliseconds after its first box
//                        appeared (a test of a box left open)
//     --hold MS          keep each box open MS milliseconds before pressing OK
//     --hold-until FILE  keep each box open until FILE exists; the harness
//                        deletes FILE before pressing OK, so each box waits anew
//     --no-press         never press OK (a test that wants the timeout)
//   harness --short-path PATH
//     prints {"short":...}, the short (8.3) form of PATH, or {"short":null}
//
// Paths, the command line and the environment are passed on as Unicode, so
// that they may hold characters outside the system's ANSI code page; texts
// are read back from windows as Unicode too.
//
// Events, in order:
//   {"event":"started","pid":N}
//   {"event":"window",...}  a visible top-level window of the child that is
//                           not a message box (class, title, rect, topmost)
//   {"event":"box","index":N,"title":...,"text":...,"stop_icon":B,
//    "topmost":B,"owned":B,"buttons":[...],"rect":[l,t,r,b]}
//                           a message box, announced while it is up
//   {"event":"pressed","index":N}
//   {"event":"exit","code":N,"timed_out":B}
//                           once the child has ended, and so have the
//                           programs it started (an engine), so that a test
//                           that finds no trace of them knows none will come
// Standard output is flushed after every line so that a test can act (take a
// screenshot) while a box is held open.
//
// Exit code: 0 when the child ran (its own code is in the exit event), 2 for a
// usage error, 3 when the child could not be started.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Options {
  std::wstring program;
  std::vector<std::wstring> args;
  std::wstring cmdline;
  bool haveCmdline = false;
  std::wstring cwd;
  std::vector<std::wstring> envSet;    // NAME=VALUE
  std::vector<std::wstring> envUnset;  // NAME
  DWORD timeoutMs = 60000;
  DWORD boxTimeoutMs = 0;  // 0: none
  DWORD holdMs = 0;
  std::wstring holdUntil;
  bool press = true;
};

// ---- JSON output ------------------------------------------------------------

// A JSON string of a text, in ASCII: other characters as \u escapes.
std::string Json(const std::wstring& text) {
  std::string out = "\"";
  for (wchar_t c : text) {
    if (c == L'"') out += "\\\"";
    else if (c == L'\\') out += "\\\\";
    else if (c == L'\n') out += "\\n";
    else if (c == L'\r') out += "\\r";
    else if (c == L'\t') out += "\\t";
    else if (c >= 0x20 && c < 0x7F) out += static_cast<char>(c);
    else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(c));
      out += esc;
    }
  }
  return out + "\"";
}

const char* Bool(bool b) { return b ? "true" : "false"; }

void Emit(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string Rect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  char text[80];
  std::snprintf(text, sizeof text, "[%ld,%ld,%ld,%ld]", r.left, r.top, r.right, r.bottom);
  return text;
}

// ---- Command line and environment -------------------------------------------

// Quotes one argument so that the child's run-time library reads it back as it
// stands (backslashes double only before a quote).
std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

bool SameName(const std::wstring& entry, const std::wstring& name) {
  if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
  return CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, entry.data(),
                        static_cast<int>(name.size()), name.data(),
                        static_cast<int>(name.size())) == CSTR_EQUAL;
}

// The harness's own environment with the options applied, as a Unicode block
// of NUL-terminated entries ending in an empty one.
std::vector<wchar_t> EnvironmentBlock(const Options& o) {
  std::vector<std::wstring> entries;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p != L'\0'; p += std::wcslen(p) + 1) entries.emplace_back(p);
  FreeEnvironmentStringsW(block);
  auto drop = [&entries](const std::wstring& name) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&name](const std::wstring& e) { return SameName(e, name); }),
                  entries.end());
  };
  for (const std::wstring& name : o.envUnset) drop(name);
  for (const std::wstring& assignment : o.envSet) {
    drop(assignment.substr(0, assignment.find(L'=')));
    entries.push_back(assignment);
  }
  std::vector<wchar_t> out;
  for (const std::wstring& e : entries) {
    out.insert(out.end(), e.begin(), e.end());
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  if (entries.empty()) out.push_back(L'\0');
  return out;
}

// ---- Windows of the child ---------------------------------------------------

struct Found {
  DWORD pid;
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
  auto* found = reinterpret_cast<Found*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == found->pid && IsWindowVisible(window)) found->windows.push_back(window);
  return TRUE;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

std::wstring TextOf(HWND window) {
  int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

struct ChildScan {
  std::vector<HWND> statics;  // static controls in z-order
  std::vector<std::wstring> buttons;
};

BOOL CALLBACK CollectChild(HWND child, LPARAM param) {
  auto* scan = reinterpret_cast<ChildScan*>(param);
  std::wstring cls = ClassOf(child);
  if (lstrcmpiW(cls.c_str(), L"Static") == 0) scan->statics.push_back(child);
  else if (lstrcmpiW(cls.c_str(), L"Button") == 0 && IsWindowVisible(child))
    scan->buttons.push_back(TextOf(child));
  return TRUE;
}

bool IsIconStatic(HWND control) {
  LONG style = GetWindowLongA(control, GWL_STYLE);
  return (style & SS_TYPEMASK) == SS_ICON;
}

// The box's text: the static control with id 0xFFFF, as Windows numbers it;
// failing that, the first static control that does not show an icon.
std::wstring BoxText(HWND box, const ChildScan& scan) {
  HWND text = GetDlgItem(box, 0xFFFF);
  if (text != nullptr && !IsIconStatic(text)) return TextOf(text);
  for (HWND s : scan.statics)
    if (!IsIconStatic(s)) return TextOf(s);
  return L"";
}

// A 32-bit top-down DIB section of memory's, its pixels at *bits; null on failure.
HBITMAP TopDownDib(HDC memory, int width, int height, void** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return CreateDIBSection(memory, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

// The pixels of an icon control as it shows on the screen, 32-bit BGRX.
bool Capture(HWND control, int width, int height, std::vector<DWORD>& pixels) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP dib = TopDownDib(memory, width, height, &bits);
  bool ok = false;
  if (dib != nullptr) {
    HGDIOBJ old = SelectObject(memory, dib);
    POINT origin{0, 0};
    ClientToScreen(control, &origin);
    ok = BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY) != 0;
    GdiFlush();
    const DWORD* p = static_cast<const DWORD*>(bits);
    pixels.assign(p, p + static_cast<size_t>(width) * height);
    SelectObject(memory, old);
    DeleteObject(dib);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

// The same icon drawn by the harness onto the given background pixels.
std::vector<DWORD> Render(HICON icon, const std::vector<DWORD>& background, int width,
                          int height) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP dib = TopDownDib(memory, width, height, &bits);
  std::vector<DWORD> out;
  if (dib != nullptr) {
    HGDIOBJ old = SelectObject(memory, dib);
    auto* p = static_cast<DWORD*>(bits);
    std::copy(background.begin(), background.end(), p);
    DrawIconEx(memory, 0, 0, icon, width, height, 0, nullptr, DI_NORMAL);
    GdiFlush();
    out.assign(p, p + static_cast<size_t>(width) * height);
    SelectObject(memory, old);
    DeleteObject(dib);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return out;
}

// Counts the pixels in which two images differ.
size_t Differences(const std::vector<DWORD>& a, const std::vector<DWORD>& b) {
  if (a.size() != b.size()) return a.size() + b.size();
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF)) ++n;
  return n;
}

// How the box's icon control shows on the screen: not yet painted, the stop
// icon, or another standard icon. An icon handle of another process cannot be
// read here, so the control's pixels on the screen are compared with the
// standard icons drawn by the harness on the same background, and the closest
// one is the one shown. The icon counts as painted once the control shows more
// than one colour and the same pixels twice in a row (an icon is drawn in
// steps, its mask and then its colours); last holds the previous look.
enum class IconShown { kNotYet, kStop, kOther };

IconShown ShownIcon(HWND control, std::vector<DWORD>& last) {
  int width = GetSystemMetrics(SM_CXICON), height = GetSystemMetrics(SM_CYICON);
  std::vector<DWORD> shown;
  if (!Capture(control, width, height, shown) || shown.empty()) return IconShown::kNotYet;
  // The background is the colour of the control's top-left corner, which every
  // standard icon leaves transparent.
  std::vector<DWORD> background(shown.size(), shown[0]);
  bool blank = Differences(shown, background) == 0, steady = shown == last;
  last = shown;
  if (blank || !steady) return IconShown::kNotYet;
  const LPCSTR kinds[] = {IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION, IDI_ASTERISK,
                          IDI_APPLICATION};
  size_t best = SIZE_MAX, hand = SIZE_MAX;
  for (LPCSTR kind : kinds) {
    size_t d = Differences(shown, Render(LoadIconA(nullptr, kind), background, width, height));
    if (kind == IDI_HAND) hand = d;
    best = std::min(best, d);
  }
  return hand == best ? IconShown::kStop : IconShown::kOther;
}

// The box's icon control, null when it shows none.
HWND IconControl(const ChildScan& scan) {
  HWND control = nullptr;
  for (HWND s : scan.statics)
    if (IsIconStatic(s) && IsWindowVisible(s)) control = s;
  return control;
}

// Whether an icon control holds an icon: a box without one keeps the control,
// empty. The box has set its icon before it shows, so the answer is final.
// A control that does not answer is taken to hold one, for its pixels to tell.
bool HoldsIcon(HWND control) {
  DWORD_PTR icon = 0;
  if (!SendMessageTimeoutW(control, STM_GETICON, 0, 0, SMTO_NORMAL, 60000, &icon)) return true;
  return icon != 0;
}

// Whether the whole of a window lies on the screen.
bool OnScreen(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r.left >= 0 && r.top >= 0 && r.right <= GetSystemMetrics(SM_CXSCREEN) &&
         r.bottom <= GetSystemMetrics(SM_CYSCREEN);
}

// ---- Running the child --------------------------------------------------------

bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

struct Run {
  const Options& options;
  HANDLE process;
  DWORD pid;
  DWORD startTick;
  bool boxSeen = false;  // and when the first box appeared:
  DWORD firstBoxTick = 0;
  std::set<HWND> seen;           // windows already reported
  std::map<HWND, DWORD> pressed;  // boxes answered, and when
  int boxes = 0;
  bool timedOut = false;

  DWORD Elapsed() const { return GetTickCount() - startTick; }

  bool OutOfTime() {
    bool boxTimeUp = options.boxTimeoutMs != 0 && boxSeen &&
                     GetTickCount() - firstBoxTick >= options.boxTimeoutMs;
    if (Elapsed() < options.timeoutMs && !boxTimeUp) return false;
    timedOut = true;
    return true;
  }

  bool ChildAlive() const { return WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

  // Waits while the box is held open; false when the run ran out of time.
  bool Hold(HWND box) {
    if (options.holdMs > 0) {
      DWORD until = GetTickCount() + options.holdMs;
      while (static_cast<LONG>(until - GetTickCount()) > 0 && IsWindow(box)) {
        if (OutOfTime()) return false;
        Sleep(20);
      }
    }
    if (!options.holdUntil.empty()) {
      while (!FileExists(options.holdUntil) && IsWindow(box)) {
        if (OutOfTime()) return false;
        Sleep(20);
      }
      DeleteFileW(options.holdUntil.c_str());
    }
    return true;
  }

  // Whether the box shows the stop icon, once it has painted its icon, which
  // on a busy machine may take a while: the wait ends when the icon is drawn,
  // the box goes or the run is out of time.
  // An icon outside the screen (a box wider than the screen) cannot be looked
  // at, and is not taken for the stop icon.
  bool ShowsStopIcon(HWND box, const ChildScan& scan) {
    HWND control = IconControl(scan);
    if (control == nullptr || !OnScreen(control) || !HoldsIcon(control)) return false;
    std::vector<DWORD> last;
    for (;;) {
      IconShown shown = ShownIcon(control, last);
      if (shown != IconShown::kNotYet) return shown == IconShown::kStop;
      if (!IsWindow(box) || OutOfTime()) return false;
      Sleep(20);
    }
  }

  void ReportBox(HWND box) {
    ChildScan scan;
    EnumChildWindows(box, CollectChild, reinterpret_cast<LPARAM>(&scan));
    std::string line = "{\"event\":\"box\",\"index\":" + std::to_string(boxes);
    line += ",\"title\":" + Json(TextOf(box));
    line += ",\"text\":" + Json(BoxText(box, scan));
    bool stop = ShowsStopIcon(box, scan);
    line += std::string(",\"stop_icon\":") + Bool(stop);
    line += std::string(",\"topmost\":") +
            Bool((GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0);
    line += std::string(",\"owned\":") + Bool(GetWindow(box, GW_OWNER) != nullptr);
    line += ",\"buttons\":[";
    for (size_t i = 0; i < scan.buttons.size(); ++i)
      line += (i ? "," : "") + Json(scan.buttons[i]);
    line += "],\"rect\":" + Rect(box) + "}";
    Emit(line);
  }

  void Press(HWND box) {
    HWND ok = GetDlgItem(box, IDOK);
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(ok));
    Emit("{\"event\":\"pressed\",\"index\":" + std::to_string(boxes) + "}");
  }

  void ReportWindow(HWND window, const std::wstring& cls) {
    std::string line = "{\"event\":\"window\",\"class\":" + Json(cls);
    line += ",\"title\":" + Json(TextOf(window));
    line += std::string(",\"topmost\":") +
            Bool((GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0);
    line += ",\"rect\":" + Rect(window) + "}";
    Emit(line);
  }

  // One look at the child's windows: reports what is new, answers boxes.
  void Scan() {
    Found found{pid, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&found));
    // Forget windows that are gone, so that a new window with a reused handle
    // is reported again.
    for (auto it = seen.begin(); it != seen.end();)
      it = IsWindow(*it) ? std::next(it) : seen.erase(it);
    for (auto it = pressed.begin(); it != pressed.end();) {
      if (!IsWindow(it->first)) {
        it = pressed.erase(it);
        continue;
      }
      // A box still up two seconds after OK was pressed missed the press.
      if (GetTickCount() - it->second > 2000) {
        HWND ok = GetDlgItem(it->first, IDOK);
        PostMessageA(it->first, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(ok));
        it->second = GetTickCount();
      }
      ++it;
    }
    for (HWND window : found.windows) {
      if (seen.count(window)) continue;
      // A window destroyed since the enumeration has no class any more: it
      // is not reported as a window without name or class.
      const std::wstring cls = ClassOf(window);
      if (cls.empty()) continue;
      seen.insert(window);
      if (cls != L"#32770") {
        ReportWindow(window, cls);
        continue;
      }
      if (!boxSeen) boxSeen = true, firstBoxTick = GetTickCount();
      ReportBox(window);
      if (!Hold(window)) return;
      if (options.press) {
        Press(window);
        pressed[window] = GetTickCount();
      }
      ++boxes;
    }
  }

  // True when the process was started while the child ran. A process id is
  // used again as soon as its process has ended, and many tests share one
  // Wine session: once the child has ended, a process that names its id as
  // parent may be the child of a later program that got the same id. Where
  // the times cannot be read the process is taken as the child's.
  bool StartedByChild(HANDLE candidate) const {
    FILETIME childStart, childEnd, start, end, kernel, user;
    if (!GetProcessTimes(process, &childStart, &childEnd, &kernel, &user) ||
        !GetProcessTimes(candidate, &start, &end, &kernel, &user))
      return true;
    if (CompareFileTime(&start, &childStart) < 0) return false;
    return ChildAlive() || CompareFileTime(&start, &childEnd) <= 0;
  }

  // Waits until the programs the child started (an engine) have ended too,
  // or the run is out of time. Wine's desktop process, which the first
  // program of a desktop starts, outlives every run and is not waited for.
  void WaitForChildren() {
    for (;;) {
      HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
      if (snapshot == INVALID_HANDLE_VALUE) return;
      HANDLE child = nullptr;
      PROCESSENTRY32W entry{};
      entry.dwSize = sizeof entry;
      for (BOOL more = Process32FirstW(snapshot, &entry); more && child == nullptr;
           more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID != pid || lstrcmpiW(entry.szExeFile, L"explorer.exe") == 0)
          continue;
        child = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID);
        if (child != nullptr && !StartedByChild(child)) {
          CloseHandle(child);
          child = nullptr;
        }
      }
      CloseHandle(snapshot);
      if (child == nullptr) return;
      while (WaitForSingleObject(child, 50) == WAIT_TIMEOUT)
        if (OutOfTime()) break;
      CloseHandle(child);
      if (timedOut) return;
    }
  }

  int Finish() {
    if (timedOut && ChildAlive()) {
      TerminateProcess(process, 259);
      WaitForSingleObject(process, 5000);
    }
    if (!timedOut) WaitForChildren();
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    Emit("{\"event\":\"exit\",\"code\":" + std::to_string(code) +
         ",\"timed_out\":" + Bool(timedOut) + "}");
    CloseHandle(process);
    return 0;
  }
};

// Moves the harness onto a desktop of its X display's own and returns the
// desktop's name for the child (empty when there is no display to name it
// after). All programs of a Wine prefix share one default desktop, whose
// desktop process lives on whichever X display started it: programs on other
// displays then work with that display's window ids (a screen-sized window's
// teardown ends in an X error) and take activation from one another. Tests
// that run side by side each have a display of their own, so a desktop per
// display keeps them apart; the desktop's process is started on this display
// by the first program that needs it, and the runs of one display share it.
std::string UseDisplayDesktop() {
  char display[64] = {};
  DWORD length = GetEnvironmentVariableA("DISPLAY", display, sizeof display);
  if (length == 0 || length >= sizeof display) return "";
  std::string name = "tarvex-display-";
  for (const char* p = display; *p != '\0'; ++p)
    name += (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
  HDESK desktop = CreateDesktopA(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  if (desktop == nullptr || !SetThreadDesktop(desktop)) {
    std::fprintf(stderr, "harness: no desktop %s (error %lu); the default one is used\n",
                 name.c_str(), GetLastError());
    return "";
  }
  return name;
}

int Usage(const char* why) {
  std::fprintf(stderr, "harness: %s\nusage: harness [options] [--] PROGRAM [ARG...]\n", why);
  return 2;
}

bool ParseNumber(const wchar_t* text, DWORD& out) {
  wchar_t* end = nullptr;
  unsigned long v = std::wcstoul(text, &end, 10);
  if (end == text || *end != L'\0') return false;
  out = static_cast<DWORD>(v);
  return true;
}

// The short form of a path as the system makes it, for tests that predict
// the paths a program derives.
int PrintShortPath(const wchar_t* path) {
  std::wstring shortPath(32768, L'\0');
  DWORD length = GetShortPathNameW(path, shortPath.data(), static_cast<DWORD>(shortPath.size()));
  if (length == 0 || length >= shortPath.size()) {
    Emit("{\"short\":null}");
    return 1;
  }
  shortPath.resize(length);
  Emit("{\"short\":" + Json(shortPath) + "}");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"--short-path") return PrintShortPath(argv[2]);
  Options o;
  int i = 1;
  for (; i < argc; ++i) {
    std::wstring a = argv[i];
    if (a == L"--") {
      ++i;
      break;
    }
    if (a.rfind(L"--", 0) != 0) break;
    if (a == L"--no-press") {
      o.press = false;
      continue;
    }
    if (i + 1 >= argc) return Usage("an option is missing its value");
    const wchar_t* v = argv[++i];
    if (a == L"--cmdline") o.cmdline = v, o.haveCmdline = true;
    else if (a == L"--cwd") o.cwd = v;
    else if (a == L"--env") {
      if (std::wcschr(v, L'=') == nullptr || *v == L'=') return Usage("--env needs NAME=VALUE");
      o.envSet.emplace_back(v);
    } else if (a == L"--unset") o.envUnset.emplace_back(v);
    else if (a == L"--timeout") {
      if (!ParseNumber(v, o.timeoutMs)) return Usage("--timeout needs milliseconds");
    } else if (a == L"--box-timeout") {
      if (!ParseNumber(v, o.boxTimeoutMs)) return Usage("--box-timeout needs milliseconds");
    } else if (a == L"--hold") {
      if (!ParseNumber(v, o.holdMs)) return Usage("--hold needs milliseconds");
    } else if (a == L"--hold-until") o.holdUntil = v;
    else return Usage("unknown option");
  }
  if (i >= argc) return Usage("no program named");
  o.program = argv[i++];
  for (; i < argc; ++i) o.args.emplace_back(argv[i]);

  std::wstring line = o.cmdline;
  if (!o.haveCmdline) {
    line = QuoteArgument(o.program);
    for (const std::wstring& a : o.args) line += L" " + QuoteArgument(a);
  }
  std::vector<wchar_t> lineBuffer(line.begin(), line.end());
  lineBuffer.push_back(L'\0');
  std::vector<wchar_t> environment = EnvironmentBlock(o);

  std::string desktop = UseDisplayDesktop();
  std::wstring desktopName(desktop.begin(), desktop.end());  // ASCII
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!desktopName.empty()) startup.lpDesktop = desktopName.data();
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(o.program.c_str(), lineBuffer.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT, environment.data(),
                      o.cwd.empty() ? nullptr : o.cwd.c_str(), &startup, &info)) {
    std::fprintf(stderr, "harness: cannot start %s (error %lu)\n", Json(o.program).c_str(),
                 GetLastError());
    return 3;
  }
  CloseHandle(info.hThread);
  Emit("{\"event\":\"started\",\"pid\":" + std::to_string(info.dwProcessId) + "}");

  Run run{o, info.hProcess, info.dwProcessId, GetTickCount()};
  while (run.ChildAlive() && !run.OutOfTime()) {
    run.Scan();
    if (run.timedOut) break;
    WaitForSingleObject(info.hProcess, 50);
  }
  return run.Finish();
}
