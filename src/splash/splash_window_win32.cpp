// The splash window: a borderless "static" window centred on the screen whose
// procedure is replaced by SplashWndProc. The program has no message loop, so
// the window is painted once when it is shown and afterwards only while a
// message box dispatches the thread's waiting messages.
#include "splash/splash_window.h"

#include <cstdint>

#include "diag/process_values.h"
#include "splash/dib_reader.h"
#include "splash/splash_bitmap.h"

SplashWindow splashWindow = {};

namespace {

// Two UpdateColors remaps in a row; the next WM_PAINT redraws the window
// instead of adding a third approximation.
constexpr uint16_t kRemapsBeforeRedraw = 2;

// The splash palette realised in the window's own DC as the foreground
// palette. 1 when that changed the system palette (the window is then
// invalidated and the remap count reset), else 0.
LRESULT RealizeInForeground(HWND window) {
  if (!splashBitmap.bitmapLoaded) return 0;
  HDC dc = GetDC(window);
  HPALETTE previous = SelectPalette(dc, splashBitmap.palette, FALSE);
  UINT changed = RealizePalette(dc);
  SelectPalette(dc, previous, FALSE);
  ReleaseDC(window, dc);
  if (LOWORD(changed) == 0) return 0;
  InvalidateRect(window, nullptr, TRUE);
  splashWindow.colorRemapCount = 0;
  return 1;
}

// Another window realised its palette: remap the pixels on the screen to the
// new system palette instead of drawing the picture again.
void RemapAfterPaletteChange(HWND window) {
  HDC dc = GetDC(window);
  HPALETTE previous = SelectPalette(dc, splashBitmap.palette, FALSE);
  if (LOWORD(RealizePalette(dc)) != 0) {
    UpdateColors(dc);
    ++splashWindow.colorRemapCount;
  }
  SelectPalette(dc, previous, FALSE);
  ReleaseDC(window, dc);
}

void Paint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  if (splashWindow.colorRemapCount < kRemapsBeforeRedraw) {
    PaintSplash(dc);
    EndPaint(window, &paint);
    return;
  }
  EndPaint(window, &paint);
  splashWindow.colorRemapCount = 0;
  InvalidateRect(window, nullptr, TRUE);
}

LRESULT PassOn(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcA(splashWindow.savedProc, window, message, wParam, lParam);
}

}  // namespace

void PaintSplash(HDC dc) {
  if (!splashBitmap.bitmapLoaded) return;
  HPALETTE previous = SelectPalette(dc, splashBitmap.palette, FALSE);
  RealizePalette(dc);
  if (splashBitmap.deviceBitmap != nullptr) {
    BITMAP size;
    GetObjectA(splashBitmap.deviceBitmap, sizeof(size), &size);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ before = SelectObject(memory, splashBitmap.deviceBitmap);
    BitBlt(dc, 0, 0, size.bmWidth, size.bmHeight, memory, 0, 0, SRCCOPY);
    SelectObject(memory, before);  // so the bitmap is not deleted while selected
    DeleteDC(memory);
  }
  SelectPalette(dc, previous, FALSE);
}

LRESULT CALLBACK SplashWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint(window);
      return PassOn(window, message, wParam, lParam);
    case WM_QUERYNEWPALETTE:
      return RealizeInForeground(window);
    case WM_ACTIVATE:
      if (wParam != WA_INACTIVE) return RealizeInForeground(window);
      return PassOn(window, message, wParam, lParam);
    case WM_PALETTECHANGED:
      if (reinterpret_cast<HWND>(wParam) != window && splashBitmap.bitmapLoaded)
        RemapAfterPaletteChange(window);
      return PassOn(window, message, wParam, lParam);
    case WM_DESTROY:
      FreeSplashBitmap();
      return PassOn(window, message, wParam, lParam);
    case WM_PALETTEISCHANGING:
    case WM_SIZE:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_COMMAND:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      return PassOn(window, message, wParam, lParam);
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

void ShowSplash(const char* path, HINSTANCE instance) {
  LoadSplashBitmap(path);
  splashWindow.splashShown = true;

  BITMAPINFOHEADER header;
  CopyBitmapHeader(splashBitmap.headerBlock, &header);
  // A top-down bitmap stores its height negated; the window takes its size.
  // Dimensions are taken whole (not cut to 16 bits), so that a bitmap wider
  // or taller than 65535 pixels is clipped to the screen like any other.
  const int64_t storedHeight = header.biHeight;
  uint32_t width = header.biWidth < 0 ? 0 : static_cast<uint32_t>(header.biWidth);
  uint32_t height = static_cast<uint32_t>(storedHeight < 0 ? -storedHeight : storedHeight);
  if (width >= screenWidth) width = screenWidth;
  if (height >= screenHeight) height = screenHeight;
  const int left = static_cast<int>((screenWidth - width) / 2);
  const int top = static_cast<int>((screenHeight - height) / 2);

  splashWindow.window =
      CreateWindowExA(0, "static", "intro", WS_POPUP | WS_VISIBLE, left, top,
                      static_cast<int>(width), static_cast<int>(height), mainWindow, nullptr,
                      instance, nullptr);
  // Without a window the extraction goes on without a splash.
  if (splashWindow.window == nullptr) return;

  splashWindow.windowDC = GetDC(splashWindow.window);
  if (splashBitmap.palette != nullptr) {
    SelectPalette(splashWindow.windowDC, splashBitmap.palette, FALSE);
    RealizePalette(splashWindow.windowDC);
  }
  splashWindow.savedProc =
      reinterpret_cast<WNDPROC>(GetWindowLongA(splashWindow.window, GWL_WNDPROC));
  SetWindowLongA(splashWindow.window, GWL_WNDPROC, reinterpret_cast<LONG>(SplashWndProc));
  SendMessageA(splashWindow.window, WM_PAINT, 0, 0);
}

void CloseSplash() {
  if (splashWindow.window != nullptr) {
    // The held DC has the splash palette selected: release it before
    // WM_DESTROY deletes the palette.
    ReleaseDC(splashWindow.window, splashWindow.windowDC);
    splashWindow.windowDC = nullptr;
    DestroyWindow(splashWindow.window);
    splashWindow.window = nullptr;
  }
  FreeSplashBitmap();
}
