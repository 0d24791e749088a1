// The splash window on a live display under Wine: its place and size, its
// painting, and SplashWndProc's answer to each message of its table, checked by
// sending the messages to the window. The static control's own procedure is
// replaced after ShowSplash by a recorder that notes what reaches it, so that
// "passed on" can be seen.
//
// Run on a true-colour display and on a palette display (an 8-bit X screen);
// where the display has a palette, the realisations are expected to change
// system palette entries, otherwise they change nothing.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "diag/process_values.h"
#include "splash/live_check.h"
#include "splash/dib_reader.h"
#include "splash/bmp_writer.h"
#include "splash/splash_bitmap.h"
#include "splash/splash_window.h"
#include "winapi.h"

namespace {

// ---- The recorder behind SplashWndProc --------------------------------------

struct Received {
  UINT message;
  WPARAM wParam;
  bool updatePending;  // the window had an update region when the message came
};
std::vector<Received> received;
WNDPROC staticProc = nullptr;

LRESULT CALLBACK Recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  RECT update;
  received.push_back({message, wParam, GetUpdateRect(window, &update, FALSE) != 0});
  if (message == WM_PAINT) {
    // The static control would draw its text; the test wants to see what
    // SplashWndProc drew, so the update region is only emptied.
    ValidateRect(window, nullptr);
    return 0;
  }
  return CallWindowProcA(staticProc, window, message, wParam, lParam);
}

bool Reached(UINT message) {
  for (const Received& r : received)
    if (r.message == message) return true;
  return false;
}

// Whether the message reached the static control with this wParam. The window
// manager of the display may send the window the same message meanwhile (an
// activation change while a palette realisation waits on another thread, on
// a busy machine), so a check of what became of the message the test sent
// looks for that one alone.
bool Reached(UINT message, WPARAM wParam) {
  for (const Received& r : received)
    if (r.message == message && r.wParam == wParam) return true;
  return false;
}

// The last record of the message, or nullptr: messages that came in while it
// was handled are recorded after it.
const Received* LastOf(UINT message) {
  for (auto r = received.rbegin(); r != received.rend(); ++r)
    if (r->message == message) return &*r;
  return nullptr;
}

// What reached the static control, for a failure's report.
std::string ReceivedList() {
  std::string out;
  char one[48];
  for (const Received& r : received) {
    std::snprintf(one, sizeof one, "%s0x%04x(%lu)", out.empty() ? "" : " ", r.message,
                  static_cast<unsigned long>(r.wParam));
    out += one;
  }
  return out.empty() ? "nothing" : out;
}

// ---- Fixtures ---------------------------------------------------------------

bool PaletteDisplay() {
  HDC screen = GetDC(nullptr);
  bool palette = (GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) != 0;
  ReleaseDC(nullptr, screen);
  return palette;
}

HWND MakeMainWindow() {
  static HWND window = nullptr;
  if (window != nullptr) return window;
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "SplashTestMain";
  RegisterClassA(&wc);
  window = CreateWindowExA(0, "SplashTestMain", "splash test", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                           wc.hInstance, nullptr);
  return window;
}

// An 8-bit bitmap whose pixel (x, y) from the top has colour index
// (x / 8 + y / 8) % 4 of four strong colours, so that a wrong place, a flipped
// picture or a missing paint all show.
const bmp::Color kFour[4] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 255, 0}};

std::vector<uint8_t> CheckerBitmap(int width, int height) {
  bmp::Spec s;
  s.width = width;
  s.height = height;
  s.bits = 8;
  s.colors.assign(kFour, kFour + 4);
  s.clrUsed = 4;
  const int row = (width + 3) / 4 * 4;
  s.pixels.assign(static_cast<size_t>(row) * height, 0);
  for (int y = 0; y < height; ++y)      // y counts rows from the top of the picture
    for (int x = 0; x < width; ++x)
      s.pixels[static_cast<size_t>(height - 1 - y) * row + x] = uint8_t((x / 8 + y / 8) % 4);
  return bmp::Write(s);
}

COLORREF Expected(int x, int y) {
  const bmp::Color& c = kFour[(x / 8 + y / 8) % 4];
  return RGB(c.red, c.green, c.blue);
}

// The colour the display gives a pixel of the window.
COLORREF PixelOf(HWND window, int x, int y) {
  HDC dc = GetDC(window);
  COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return c;
}

void Cover(HWND window, COLORREF colour) {
  HDC dc = GetDC(window);
  RECT r;
  GetClientRect(window, &r);
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
  ReleaseDC(window, dc);
}

// Close enough for a palette display, where the colours are matched to the
// system palette: every channel within 40.
bool Near(COLORREF a, COLORREF b) {
  auto d = [](int x, int y) { return std::abs(x - y) <= 40; };
  return d(GetRValue(a), GetRValue(b)) && d(GetGValue(a), GetGValue(b)) &&
         d(GetBValue(a), GetBValue(b));
}

// True when the window shows the checker picture at a few sample points.
bool ShowsPicture(HWND window, int width, int height) {
  const int points[][2] = {{1, 1}, {9, 1}, {1, 9}, {17, 3}, {width - 2, height - 2},
                           {width / 2, height / 3}};
  for (const auto& p : points)
    if (!Near(PixelOf(window, p[0], p[1]), Expected(p[0], p[1]))) return false;
  return true;
}

// One splash at a time: set up as the loader has it (a hidden main window,
// the display's size), shown by Show(), closed when the session ends.
struct Session {
  Session() {
    mainWindow = MakeMainWindow();
    HDC screen = GetDC(nullptr);
    screenWidth = static_cast<uint32_t>(GetDeviceCaps(screen, HORZRES));
    screenHeight = static_cast<uint32_t>(GetDeviceCaps(screen, VERTRES));
    ReleaseDC(nullptr, screen);
    splashWindow = {};
    received.clear();
  }
  ~Session() {
    if (splashWindow.splashShown) CloseSplash();
    splashWindow = {};
    mainWindow = MakeMainWindow();
  }

  // Shows the splash of a bitmap and puts the recorder behind SplashWndProc.
  HWND Show(const std::vector<uint8_t>& file) {
    file_ = std::make_unique<bmp::TempFile>(file, "intro.bmp");
    ShowSplash(file_->path.c_str(), GetModuleHandleA(nullptr));
    staticProc = splashWindow.savedProc;
    if (splashWindow.window != nullptr) splashWindow.savedProc = Recorder;
    return splashWindow.window;
  }

  std::unique_ptr<bmp::TempFile> file_;
};

// WM_PAINT as a message box's loop would deliver it: the whole window is due.
void Repaint(HWND window) {
  InvalidateRect(window, nullptr, FALSE);
  SendMessageA(window, WM_PAINT, 0, 0);
}

// ---- Place, size and the first paint ---------------------------------------

LIVE_TEST(IsCentredAtTheBitmapsSizeOrClippedToTheScreen) {
  struct Case {
    int width, height;
    uint32_t screenW, screenH;
    RECT expected;
  };
  const Case cases[] = {
      {640, 480, 1024, 768, {192, 144, 832, 624}},
      {641, 480, 1024, 768, {191, 144, 832, 624}},  // the odd pixel rounds down
      {800, 600, 640, 480, {0, 0, 640, 480}},
      {1024, 768, 1024, 768, {0, 0, 1024, 768}},
      {100, 1000, 1024, 768, {462, 0, 562, 768}},
  };
  for (const Case& c : cases) {
    TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    Session session;
    screenWidth = c.screenW;
    screenHeight = c.screenH;
    HWND window = session.Show(CheckerBitmap(c.width, c.height));
    ASSERT_NE(window, nullptr);
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
}

LIVE_TEST(IsABorderlessStaticWindowOwnedByTheMainWindow) {
  Session session;
  HWND window = session.Show(CheckerBitmap(64, 48));
  ASSERT_NE(window, nullptr);
  char cls[32] = {}, text[32] = {};
  GetClassNameA(window, cls, sizeof cls);
  GetWindowTextA(window, text, sizeof text);
  EXPECT_EQ(std::string(cls), std::string("Static"));
  EXPECT_EQ(std::string(text), std::string("intro"));
  LONG style = GetWindowLongA(window, GWL_STYLE);
  EXPECT_EQ(style & (WS_POPUP | WS_VISIBLE | WS_BORDER | WS_CAPTION),
            static_cast<LONG>(WS_POPUP | WS_VISIBLE));
  EXPECT_EQ(GetWindow(window, GW_OWNER), mainWindow);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongA(window, GWL_WNDPROC)), SplashWndProc);
  EXPECT_TRUE(splashWindow.splashShown);
  EXPECT_NE(splashWindow.windowDC, nullptr);
}

LIVE_TEST(ThePictureIsPaintedAtOnceTheRightWayUp) {
  struct Case {
    const char* what;
    int height;  // negative: stored top-down
  };
  for (Case c : {Case{"bottom-up", 48}, Case{"top-down", -48}}) {
    TRACE(c.what);
    Session session;
    std::vector<uint8_t> file = CheckerBitmap(64, 48);
    if (c.height < 0) {
      // The same picture with its rows stored from the top and a negative height.
      bmp::Spec s;
      s.width = 64;
      s.height = -48;
      s.bits = 8;
      s.colors.assign(kFour, kFour + 4);
      s.clrUsed = 4;
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) s.pixels.push_back(uint8_t((x / 8 + y / 8) % 4));
      file = bmp::Write(s);
    }
    HWND window = session.Show(file);
    ASSERT_NE(window, nullptr);
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(r.bottom - r.top, 48);
    EXPECT_TRUE(ShowsPicture(window, 64, 48));
  }
}

// ---- WM_PAINT ---------------------------------------------------------------

LIVE_TEST(PaintDrawsThePictureAndPassesOnWithNothingLeftToDraw) {
  Session session;
  HWND window = session.Show(CheckerBitmap(64, 48));
  ASSERT_NE(window, nullptr);
  for (uint16_t remaps : {0, 1}) {
    TRACE(remaps);
    splashWindow.colorRemapCount = remaps;
    Cover(window, RGB(255, 0, 255));
    received.clear();
    Repaint(window);
    EXPECT_TRUE(ShowsPicture(window, 64, 48));
    EXPECT_EQ(splashWindow.colorRemapCount, remaps);
    const Received* paint = LastOf(WM_PAINT);
    ASSERT_TRUE(paint != nullptr);
    EXPECT_FALSE(paint->updatePending);
  }
}

// Wine maps a logical palette to the system palette once, at its first
// realisation on a palette display, and answers every later realisation of
// it with "no entry changed"; the contention between palettes that makes
// Windows remap them again is not modelled. A test that needs a realisation
// to change entries puts a new copy of the splash palette, never realised,
// in the splash's place.
struct FreshPalette {
  HPALETTE original = splashBitmap.palette;
  std::vector<HPALETTE> made;
  void Renew() {
    struct {
      WORD version, count;
      PALETTEENTRY entries[256];
    } logical = {0x300, 0, {}};
    logical.count = static_cast<WORD>(GetPaletteEntries(original, 0, 256, logical.entries));
    made.push_back(CreatePalette(reinterpret_cast<LOGPALETTE*>(&logical)));
    splashBitmap.palette = made.back();
  }
  ~FreshPalette() {
    if (splashBitmap.bitmapLoaded) splashBitmap.palette = original;
    for (HPALETTE p : made) DeleteObject(p);
  }
};

LIVE_TEST(AfterTwoRemapsPaintInvalidatesInsteadOfDrawing) {
  Session session;
  HWND window = session.Show(CheckerBitmap(64, 48));
  ASSERT_NE(window, nullptr);
  FreshPalette fresh;
  if (PaletteDisplay()) {
    // Two real remaps, each after another window's palette change.
    for (int i = 0; i < 2; ++i) {
      fresh.Renew();
      SendMessageA(window, WM_PALETTECHANGED, reinterpret_cast<WPARAM>(mainWindow), 0);
    }
    EXPECT_EQ(splashWindow.colorRemapCount, 2);
  } else {
    splashWindow.colorRemapCount = 2;  // a true-colour display never remaps
  }
  Cover(window, RGB(255, 0, 255));
  received.clear();
  Repaint(window);
  EXPECT_TRUE(Near(PixelOf(window, 1, 1), RGB(255, 0, 255)));  // not drawn
  EXPECT_EQ(splashWindow.colorRemapCount, 0);
  const Received* paint = LastOf(WM_PAINT);
  ASSERT_TRUE(paint != nullptr);
  EXPECT_TRUE(paint->updatePending);  // the whole window is due again
  received.clear();
  Repaint(window);  // and the next paint draws
  EXPECT_TRUE(ShowsPicture(window, 64, 48));
}

// ---- Palette messages -------------------------------------------------------

LIVE_TEST(QueryNewPaletteAndActivationRealiseThePaletteWithoutPassingOn) {
  Session session;
  HWND window = session.Show(CheckerBitmap(64, 48));
  ASSERT_NE(window, nullptr);
  const bool palette = PaletteDisplay();
  struct Case {
    const char* what;
    UINT message;
    WPARAM wParam;
  };
  const Case cases[] = {
      {"WM_QUERYNEWPALETTE", WM_QUERYNEWPALETTE, 0},
      {"WM_ACTIVATE, active", WM_ACTIVATE, WA_ACTIVE},
      {"WM_ACTIVATE, by a click", WM_ACTIVATE, WA_CLICKACTIVE},
  };
  for (const Case& c : cases) {
    TRACE(c.what);
    FreshPalette fresh;
    fresh.Renew();
    ValidateRect(window, nullptr);
    splashWindow.colorRemapCount = 1;
    received.clear();
    LRESULT changed = SendMessageA(window, c.message, c.wParam, 0);
    if (!EXPECT_FALSE(Reached(c.message, c.wParam)))
      std::printf("    the control got: %s\n", ReceivedList().c_str());
    RECT update;
    if (palette) {
      EXPECT_EQ(changed, 1);
      EXPECT_EQ(splashWindow.colorRemapCount, 0);
      EXPECT_TRUE(GetUpdateRect(window, &update, FALSE));
    } else {
      EXPECT_EQ(changed, 0);
      EXPECT_EQ(splashWindow.colorRemapCount, 1);  // unchanged
      EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));
    }
    // Realised again, the palette changes nothing: 0, and the count stays.
    ValidateRect(window, nullptr);
    splashWindow.colorRemapCount = 1;
    EXPECT_EQ(SendMessageA(window, c.message, c.wParam, 0), 0);
    EXPECT_EQ(splashWindow.colorRemapCount, 1);
    EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));
  }
}

LIVE_TEST(DeactivationIsPassedOn) {
  Session session;
  HWND window = session.Show(CheckerBitmap(64, 48));
  ASSERT_NE(window, nullptr);
  received.clear();
  SendMessageA(window, WM_ACTIVATE, WA_INACTIVE, 0);
  ASSERT_TRUE(Reached(WM_ACTIVATE, WA_INACTIVE));
}

LIVE_TEST(PaletteChangedRemapsOnlyForAnotherWindowAndIsPassedOn) {
  Session session;
  HWND window = session.Show(CheckerBitmap(64, 48));
  ASSERT_NE(window, nullptr);
  const bool palette = PaletteDisplay();
  FreshPalette fresh;

  // Its own realisation: nothing to do.
  fresh.Renew();
  SendMessageA(window, WM_PALETTECHANGED, reinterpret_cast<WPARAM>(window), 0);
  EXPECT_EQ(splashWindow.colorRemapCount, 0);
  ASSERT_TRUE(Reached(WM_PALETTECHANGED, reinterpret_cast<WPARAM>(window)));

  // Another window's: the screen's pixels are remapped when entries changed.
  received.clear();
  SendMessageA(window, WM_PALETTECHANGED, reinterpret_cast<WPARAM>(mainWindow), 0);
  EXPECT_EQ(splashWindow.colorRemapCount, palette ? 1 : 0);
  ASSERT_TRUE(Reached(WM_PALETTECHANGED, reinterpret_cast<WPARAM>(mainWindow)));
  EXPECT_TRUE(ShowsPicture(window, 64, 48));  // remapped, not lost

  // Once mapped, a further change of another window's palette remaps nothing.
  SendMessageA(window, WM_PALETTECHANGED, reinterpret_cast<WPARAM>(mainWindow), 0);
  EXPECT_EQ(splashWindow.colorRemapCount, palette ? 1 : 0);
}

LIVE_TEST(PaletteMessagesDoNothingOnceTheBitmapIsReleased) {
  Session session;
  HWND window = session.Show(CheckerBitmap(64, 48));
  ASSERT_NE(window, nullptr);
  FreeSplashBitmap();
  EXPECT_EQ(SendMessageA(window, WM_QUERYNEWPALETTE, 0, 0), 0);
  EXPECT_EQ(SendMessageA(window, WM_ACTIVATE, WA_ACTIVE, 0), 0);
  SendMessageA(window, WM_PALETTECHANGED, reinterpret_cast<WPARAM>(mainWindow), 0);
  EXPECT_EQ(splashWindow.colorRemapCount, 0);
  Cover(window, RGB(255, 0, 255));
  Repaint(window);
  EXPECT_TRUE(Near(PixelOf(window, 1, 1), RGB(255, 0, 255)));  // nothing to draw
}

// ---- The rest of the table --------------------------------------------------

LIVE_TEST(TheTablesOtherMessagesArePassedOnAndTheRestGoToTheDefault) {
  Session session;
  HWND window = session.Show(CheckerBitmap(64, 48));
  ASSERT_NE(window, nullptr);
  const UINT passed[] = {WM_PALETTEISCHANGING, WM_SIZE,    WM_KEYDOWN,     WM_KEYUP,
                         WM_HSCROLL,           WM_VSCROLL, WM_COMMAND,     WM_LBUTTONDOWN,
                         WM_LBUTTONDBLCLK};
  for (UINT m : passed) {
    TRACE(m);
    received.clear();
    SendMessageA(window, m, 0, 0);
    EXPECT_TRUE(Reached(m, 0));
  }
  const UINT defaulted[] = {WM_ERASEBKGND, WM_NCHITTEST, WM_SETTEXT, WM_GETTEXTLENGTH,
                            WM_USER + 7,   WM_MOUSEMOVE, WM_TIMER};
  for (UINT m : defaulted) {
    TRACE(m);
    received.clear();
    SendMessageA(window, m, 0, 0);
    EXPECT_FALSE(Reached(m));
  }
}

// ---- Teardown ---------------------------------------------------------------

void ExpectBitmapReleased() {
  EXPECT_EQ(splashBitmap.headerBlock, nullptr);
  EXPECT_EQ(splashBitmap.palette, nullptr);
  EXPECT_EQ(splashBitmap.packedBitmap, nullptr);
  EXPECT_EQ(splashBitmap.deviceBitmap, nullptr);
  EXPECT_FALSE(splashBitmap.bitmapLoaded);
}

LIVE_TEST(DestroyReleasesTheBitmapObjectsAndIsPassedOn) {
  Session session;
  HWND window = session.Show(CheckerBitmap(64, 48));
  ASSERT_NE(window, nullptr);
  HPALETTE palette = splashBitmap.palette;
  HBITMAP bitmap = splashBitmap.deviceBitmap;
  ASSERT_NE(palette, nullptr);
  ASSERT_NE(bitmap, nullptr);
  ReleaseDC(window, splashWindow.windowDC);
  DestroyWindow(window);
  EXPECT_TRUE(Reached(WM_DESTROY));
  ExpectBitmapReleased();
  EXPECT_EQ(GetObjectType(bitmap), 0u);  // deleted
  FreeSplashBitmap();                    // a second time does nothing
  ExpectBitmapReleased();
  splashWindow = {};
}

LIVE_TEST(CloseSplashTakesTheWindowAndTheObjects) {
  Session session;
  HWND window = session.Show(CheckerBitmap(64, 48));
  ASSERT_NE(window, nullptr);
  CloseSplash();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(Reached(WM_DESTROY));
  ExpectBitmapReleased();
}

LIVE_TEST(DestroyingTheMainWindowTakesTheSplashWithIt) {
  Session session;
  // As after a fatal report: the owner goes, the splash and its objects too.
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "SplashTestOwner";
  RegisterClassA(&wc);
  mainWindow = CreateWindowExA(0, "SplashTestOwner", "owner", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                               nullptr, nullptr, wc.hInstance, nullptr);
  HWND window = session.Show(CheckerBitmap(64, 48));
  ASSERT_NE(window, nullptr);
  DestroyWindow(mainWindow);
  EXPECT_FALSE(IsWindow(window));
  ExpectBitmapReleased();
  splashWindow = {};
}

LIVE_TEST(AWindowThatCannotBeCreatedLeavesNoSplashAndCloseReleases) {
  Session session;
  // An owner that is no window makes creation fail.
  mainWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7FFF0));
  session.file_ = std::make_unique<bmp::TempFile>(CheckerBitmap(64, 48), "intro.bmp");
  ShowSplash(session.file_->path.c_str(), GetModuleHandleA(nullptr));
  EXPECT_TRUE(splashWindow.splashShown);
  EXPECT_EQ(splashWindow.window, nullptr);
  EXPECT_TRUE(splashBitmap.bitmapLoaded);
  CloseSplash();
  ExpectBitmapReleased();
  splashWindow = {};
}

// ---- Palettes and device bitmaps --------------------------------------------

struct PaletteEntries {
  std::vector<PALETTEENTRY> entries;
};

PaletteEntries EntriesOf(HPALETTE palette) {
  PaletteEntries p;
  UINT count = GetPaletteEntries(palette, 0, 0, nullptr);
  p.entries.resize(count);
  if (count) GetPaletteEntries(palette, 0, count, p.entries.data());
  return p;
}

HGLOBAL HeaderBlockOf(const std::vector<uint8_t>& file) {
  bmp::TempFile temp(file);
  OFSTRUCT info;
  HFILE f = OpenFile(temp.path.c_str(), &info, OF_READ);
  HGLOBAL block = ReadBitmapHeader(f);
  _lclose(f);
  return block;
}

LIVE_TEST(MakeBitmapPalette_HoldsTheColourTableInOrder) {
  struct Case {
    const char* what;
    uint16_t bits;
    unsigned colors;
  };
  for (Case c : {Case{"8 bits", 8, 256}, Case{"24 bits with 16 colours", 24, 16},
                 Case{"1 bit", 1, 2}}) {
    TRACE(c.what);
    bmp::Spec s;
    s.bits = c.bits;
    s.colors = bmp::Ramp(c.colors);
    if (c.bits == 24) s.clrUsed = c.colors;
    HGLOBAL block = HeaderBlockOf(bmp::Write(s));
    HPALETTE palette = MakeBitmapPalette(block);
    ASSERT_NE(palette, nullptr);
    PaletteEntries p = EntriesOf(palette);
    ASSERT_EQ(p.entries.size(), c.colors);
    for (unsigned i = 0; i < c.colors; ++i) {
      EXPECT_EQ(p.entries[i].peRed, s.colors[i].red);
      EXPECT_EQ(p.entries[i].peGreen, s.colors[i].green);
      EXPECT_EQ(p.entries[i].peBlue, s.colors[i].blue);
      EXPECT_EQ(p.entries[i].peFlags, 0);
    }
    DeleteObject(palette);
    GlobalFree(block);
  }
}

LIVE_TEST(MakeBitmapPalette_TwentyFourBitsWithoutTableGetTheColourCube) {
  bmp::Spec s;
  s.bits = 24;
  HGLOBAL block = HeaderBlockOf(bmp::Write(s));
  HPALETTE palette = MakeBitmapPalette(block);
  ASSERT_NE(palette, nullptr);
  PaletteEntries p = EntriesOf(palette);
  ASSERT_EQ(p.entries.size(), 256u);
  struct Entry {
    unsigned index;
    BYTE red, green, blue;
  };
  for (Entry e : {Entry{0, 0, 0, 0}, Entry{7, 224, 0, 0}, Entry{8, 0, 32, 0},
                  Entry{63, 224, 224, 0}, Entry{64, 0, 0, 64}, Entry{255, 224, 224, 192}}) {
    TRACE(e.index);
    EXPECT_EQ(p.entries[e.index].peRed, e.red);
    EXPECT_EQ(p.entries[e.index].peGreen, e.green);
    EXPECT_EQ(p.entries[e.index].peBlue, e.blue);
  }
  for (const PALETTEENTRY& e : p.entries) EXPECT_EQ(e.peFlags, 0);
  DeleteObject(palette);
  GlobalFree(block);
}

LIVE_TEST(MakeBitmapPalette_NoPaletteForDeepPixelsWithoutTableOrNoBlock) {
  for (uint16_t bits : {16, 32}) {
    TRACE(bits);
    bmp::Spec s;
    s.bits = bits;
    HGLOBAL block = HeaderBlockOf(bmp::Write(s));
    EXPECT_EQ(MakeBitmapPalette(block), nullptr);
    GlobalFree(block);
  }
  EXPECT_EQ(MakeBitmapPalette(nullptr), nullptr);
}

LIVE_TEST(MakeDeviceBitmap_MakesABitmapOfTheImagesSizeAndRestoresTheCursor) {
  bmp::TempFile temp(CheckerBitmap(40, 30));
  HGLOBAL packed = LoadPackedBitmap(temp.path.c_str());
  ASSERT_NE(packed, nullptr);
  HCURSOR before = GetCursor();
  HBITMAP bitmap = MakeDeviceBitmap(packed, nullptr);
  EXPECT_EQ(GetCursor(), before);
  ASSERT_NE(bitmap, nullptr);
  BITMAP info;
  GetObjectA(bitmap, sizeof info, &info);
  EXPECT_EQ(info.bmWidth, 40);
  EXPECT_EQ(info.bmHeight, 30);
  DeleteObject(bitmap);
  GlobalFree(packed);
  EXPECT_EQ(MakeDeviceBitmap(nullptr, nullptr), nullptr);
}

}  // namespace

int main() {
  std::printf("palette display: %s\n", PaletteDisplay() ? "yes" : "no");
  return live::RunAll();
}
