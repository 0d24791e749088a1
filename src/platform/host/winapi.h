// Host stand-in for the Win32 calls that the portable modules make.
//
// The portable modules call the Win32 API by its own names. On the win32 build
// these come from the system; on the host they come from here, written over
// POSIX with the Win32 meaning: 32-bit DWORD and LONG, file handles that are
// file descriptors, INVALID_HANDLE_VALUE as all bits set, GetLastError codes of
// Win32. Each declaration says in a line what the call does.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>

// ---- Types ---------------------------------------------------------------
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using UINT = unsigned int;
using INT = int;
using BOOL = int;
using CHAR = char;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPDWORD = DWORD*;
using PLONG = LONG*;
using HANDLE = void*;
using HWND = void*;
using HINSTANCE = void*;
using HGLOBAL = void*;
using HFILE = int;
using LRESULT = intptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;

#define WINAPI
#define TRUE 1
#define FALSE 0

// ---- Files (CreateFileA and its companions) ------------------------------
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// Opens or creates a file; share mode, attributes and template are ignored.
// The last error is ERROR_ALREADY_EXISTS after OPEN_ALWAYS or CREATE_ALWAYS
// found the file, ERROR_PATH_NOT_FOUND for a missing directory on the way.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD creation, DWORD flags, HANDLE templateFile);
// Reads up to count bytes; TRUE with *read = 0 at the end of the file. Null
// and unknown handles fail with ERROR_INVALID_HANDLE (as in every call here).
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, void* overlapped);
// Writes count bytes; FALSE when the system refuses (disk full, bad handle).
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written, void* overlapped);
// Moves the file pointer; the new low 32 bits, or INVALID_SET_FILE_POINTER.
// Without a high part the distance is signed; with one, the two make a 64-bit
// distance and the new high part is stored back.
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
// Closes a handle; FALSE for a handle that is not open. INVALID_HANDLE_VALUE
// is the current process on Win32: its close is TRUE and does nothing.
BOOL CloseHandle(HANDLE handle);
// Flushes a file's buffers to disk.
BOOL FlushFileBuffers(HANDLE file);
// Removes a file.
BOOL DeleteFileA(LPCSTR path);
// Free-space figures of the drive whose root is given ("C:\"); on the host the
// drive letter X maps to the directory named by TARVEX_DRIVE_X, else to "/".
BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters);

// ---- Errors ---------------------------------------------------------------
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_DIRECTORY = 267;

constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;

// The last error of the calling thread.
DWORD GetLastError();
void SetLastError(DWORD code);
// The system's text for an error code (FORMAT_MESSAGE_FROM_SYSTEM only); the
// length of the text, 0 when there is none or it does not fit.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId,
                     LPSTR buffer, DWORD size, va_list* arguments);

// ---- Text -----------------------------------------------------------------
// Win32 formatting: %s %c %d %i %u %x %X %p with l and h sizes (32-bit values),
// the flags - # 0 (in that order), width and precision (host_text.cpp has the
// rules); at most 1024 characters with the terminator. Returns the count of
// characters written, terminator not counted.
int wsprintfA(LPSTR buffer, LPCSTR format, ...);
int wvsprintfA(LPSTR buffer, LPCSTR format, va_list arguments);

// ---- Windows (only what the portable modules need) ------------------------
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr int IDOK = 1;

// Writes the title and the text to standard error, each on its own line, and
// returns IDOK; the owner and the flags are kept (HostLastMessageBox).
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR title, UINT flags);
// Nothing to destroy on the host; TRUE for a non-null window.
BOOL DestroyWindow(HWND window);

// ---- Older file calls (the DIB reader) ------------------------------------
constexpr int HFILE_ERROR = -1;
constexpr UINT OF_READ = 0x0;
constexpr int OFS_MAXPATHNAME = 128;
struct OFSTRUCT {
  BYTE cBytes;
  BYTE fFixedDisk;
  WORD nErrCode;
  WORD Reserved1;
  WORD Reserved2;
  CHAR szPathName[OFS_MAXPATHNAME];
};
using LPOFSTRUCT = OFSTRUCT*;
// Opens a file for reading (OF_READ); HFILE_ERROR on failure.
HFILE OpenFile(LPCSTR path, LPOFSTRUCT info, UINT style);
// Reads up to count bytes; the count read, or HFILE_ERROR (as UINT) on failure.
UINT _lread(HFILE file, LPVOID buffer, UINT count);
// Moves the file pointer (0 begin, 1 current, 2 end); the new position or -1.
LONG _llseek(HFILE file, LONG offset, int origin);
// Closes the file; HFILE_ERROR for a file that is not open.
HFILE _lclose(HFILE file);

// ---- Global memory --------------------------------------------------------
constexpr UINT GMEM_FIXED = 0x0;
constexpr UINT GMEM_MOVEABLE = 0x2;
constexpr UINT GMEM_ZEROINIT = 0x40;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
// A movable block; null when there is no memory (or the hook refuses it).
// Every call below refuses a handle that is not a live block.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// Resizes a block (it may move); with GMEM_ZEROINIT new bytes are zero.
HGLOBAL GlobalReAlloc(HGLOBAL block, size_t bytes, UINT flags);
// The block's bytes, counted locks; null for a null or freed handle.
LPVOID GlobalLock(HGLOBAL block);
// Releases one lock; FALSE when the block is no longer locked.
BOOL GlobalUnlock(HGLOBAL block);
// Frees a block; null on success, the handle itself on failure.
HGLOBAL GlobalFree(HGLOBAL block);
// The block's size in bytes; 0 for an invalid handle.
size_t GlobalSize(HGLOBAL block);

// ---- Bitmap file layout (packed as on Windows) ----------------------------
constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
#pragma pack(push, 2)
struct BITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)
struct BITMAPCOREHEADER {
  DWORD bcSize;
  WORD bcWidth;
  WORD bcHeight;
  WORD bcPlanes;
  WORD bcBitCount;
};
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
struct RGBTRIPLE {
  BYTE rgbtBlue;
  BYTE rgbtGreen;
  BYTE rgbtRed;
};
static_assert(sizeof(BITMAPFILEHEADER) == 14 && sizeof(BITMAPINFOHEADER) == 40 &&
              sizeof(BITMAPCOREHEADER) == 12 && sizeof(RGBTRIPLE) == 3);

// ---- Seams for tests and tools (host only) --------------------------------
// The state that the portable modules keep once per process (the decoder's,
// the fatal reports' texts) is kept once per thread here, where redtool
// decodes members on several threads; the loader has one thread.
#define TARVEX_PER_THREAD thread_local
// The owner and the flags of this thread's last message box (its title and
// text went to standard error); a null owner and 0 before the first.
struct HostMessageBoxFigures {
  HWND owner;
  UINT flags;
};
HostMessageBoxFigures HostLastMessageBox();
// A hook consulted by GlobalAlloc and GlobalReAlloc: false refuses the request.
using HostGlobalAllocHook = bool (*)(size_t bytes);
void HostSetGlobalAllocHook(HostGlobalAllocHook hook);
// Calls made to _lread since the last reset, and their sizes (for tests of
// chunked readers).
struct HostReadLog {
  unsigned calls;
  unsigned sizes[16];
};
HostReadLog& HostLreadLog();
// Fixed free-space figures for GetDiskFreeSpaceA, or back to the real query
// (null).
struct HostDiskFigures {
  DWORD sectorsPerCluster, bytesPerSector, freeClusters, totalClusters;
  BOOL fail;
};
void HostSetDiskFigures(const HostDiskFigures* figures);
// The root that GetDiskFreeSpaceA was last asked about ("" before the first).
const char* HostLastDiskRoot();
