// resource_probe FILE RECORD: reads FILE's version information through
// VERSION.DLL and its first icon through ExtractIconA, as the file
// properties and Explorer do, and writes what it found to RECORD, one
// KEY=VALUE a line:
//   windows=MAJOR.MINOR PLATFORM the version Windows reports to the probe (9x or nt)
//   version_size=N               GetFileVersionInfoSizeA's answer (0: none)
//   signature=FEEF04BD           the fixed part, through VerQueryValueA "\"
//   file_version=A.B.C.D, product_version=A.B.C.D, file_os=N, file_type=N
//   translation=LLLLCCCC         "\VarFileInfo\Translation", language and code page
//   string.KEY=VALUE             "\StringFileInfo\LLLLCCCC\KEY" (ANSI)
//   icons=N                      how many icons ExtractIconA counts
//   icon_size=WxH                the first icon's colour bitmap
//   icon_pixels=RRGGBB...        its pixels, top row first
// The strings asked for are those redtool writes.
#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

const char* const kKeys[] = {"CompanyName",      "FileDescription", "FileVersion",
                             "InternalName",     "LegalCopyright",  "OriginalFilename",
                             "ProductName",      "ProductVersion",  "Comments"};

void Version(const char* file, FILE* out) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
  std::fprintf(out, "version_size=%lu\n", static_cast<unsigned long>(size));
  if (size == 0) return;
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(file, 0, size, data.data())) return;
  void* value = nullptr;
  UINT length = 0;
  if (VerQueryValueA(data.data(), "\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
    const VS_FIXEDFILEINFO* f = static_cast<const VS_FIXEDFILEINFO*>(value);
    std::fprintf(out, "signature=%08lX\n", static_cast<unsigned long>(f->dwSignature));
    std::fprintf(out, "file_version=%u.%u.%u.%u\n", HIWORD(f->dwFileVersionMS),
                 LOWORD(f->dwFileVersionMS), HIWORD(f->dwFileVersionLS), LOWORD(f->dwFileVersionLS));
    std::fprintf(out, "product_version=%u.%u.%u.%u\n", HIWORD(f->dwProductVersionMS),
                 LOWORD(f->dwProductVersionMS), HIWORD(f->dwProductVersionLS),
                 LOWORD(f->dwProductVersionLS));
    std::fprintf(out, "file_os=%lu\nfile_type=%lu\n", static_cast<unsigned long>(f->dwFileOS),
                 static_cast<unsigned long>(f->dwFileType));
  }
  if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", &value, &length) || length < 4) {
    return;
  }
  const WORD* translation = static_cast<const WORD*>(value);
  std::fprintf(out, "translation=%04X%04X\n", translation[0], translation[1]);
  for (const char* key : kKeys) {
    char query[128];
    wsprintfA(query, "\\StringFileInfo\\%04X%04X\\%s", translation[0], translation[1], key);
    if (VerQueryValueA(data.data(), query, &value, &length)) {
      std::fprintf(out, "string.%s=%s\n", key, static_cast<const char*>(value));
    }
  }
}

void Icon(const char* file, FILE* out) {
  HINSTANCE self = GetModuleHandleA(nullptr);
  const UINT_PTR count = reinterpret_cast<UINT_PTR>(ExtractIconA(self, file, static_cast<UINT>(-1)));
  std::fprintf(out, "icons=%lu\n", static_cast<unsigned long>(count));
  HICON icon = ExtractIconA(self, file, 0);
  if (reinterpret_cast<UINT_PTR>(icon) <= 1) return;
  ICONINFO info;
  BITMAP bitmap;
  if (!GetIconInfo(icon, &info) || !GetObjectA(info.hbmColor, sizeof bitmap, &bitmap)) return;
  std::fprintf(out, "icon_size=%ldx%ld\n", static_cast<long>(bitmap.bmWidth),
               static_cast<long>(bitmap.bmHeight));
  BITMAPINFO request = {};
  request.bmiHeader.biSize = sizeof request.bmiHeader;
  request.bmiHeader.biWidth = bitmap.bmWidth;
  request.bmiHeader.biHeight = -bitmap.bmHeight;  // top row first
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  std::vector<DWORD> pixels(static_cast<size_t>(bitmap.bmWidth) * bitmap.bmHeight);
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &request,
                             DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (rows != bitmap.bmHeight) return;
  std::fprintf(out, "icon_pixels=");
  for (DWORD p : pixels) std::fprintf(out, "%06lX", static_cast<unsigned long>(p & 0xFFFFFF));
  std::fprintf(out, "\n");
  DestroyIcon(icon);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: resource_probe FILE RECORD\n");
    return 2;
  }
  FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) return 1;
  const DWORD version = GetVersion();
  std::fprintf(out, "windows=%u.%u %s\n", LOBYTE(LOWORD(version)), HIBYTE(LOWORD(version)),
               (version & 0x80000000) ? "9x" : "nt");
  Version(argv[1], out);
  Icon(argv[1], out);
  return std::fclose(out) == 0 ? 0 : 1;
}
