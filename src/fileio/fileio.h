// Checked file operations over the Win32 file services.
//
// Every operation takes a context text last. With a context text a failure is
// reported through FatalError and ends the process; with a null context text
// nothing is shown and the failure value comes back (1 where 0 is success).
#pragma once
#include <cstdint>

#include "fileio/file_calls.h"
#include "winapi.h"

// Open flags, in C-library style.
constexpr uint32_t kOpenWrite = 0x0001;      // write access only
constexpr uint32_t kOpenReadWrite = 0x0002;  // read and write; wins over kOpenWrite
constexpr uint32_t kOpenAppend = 0x0008;     // move to the end after opening
constexpr uint32_t kOpenNoEffect = 0x0080;
constexpr uint32_t kOpenCreate = 0x0100;     // create when missing
constexpr uint32_t kOpenTruncate = 0x0200;   // with kOpenCreate: empty an existing file
constexpr uint32_t kOpenText = 0x4000;       // refused
constexpr uint32_t kOpenBinary = 0x8000;     // accepted, no effect

constexpr uint32_t kCopyToEnd = 0xFFFFFFFFu;

int EOpenFH(HANDLE* place, const char* path, uint32_t flags, uint32_t permission,
            const char* context);
// 0 only when exactly count bytes were read; *countRead (when given) gets the
// count actually read in either case.
int EReadFH(uint32_t* countRead, HANDLE file, void* buffer, uint32_t count, const char* context);
// driveLetter nonzero adds a free-space sentence to a failure's message.
int EWriteFH(uint32_t* countWritten, char driveLetter, const void* buffer, uint32_t count,
             HANDLE file, const char* context);
// The new position, or kSeekFailed. The distance is unsigned: relative moves go
// forward only.
uint32_t ESeekFH(HANDLE file, uint32_t distance, int origin, const char* path, const char* context);
// Fails also when an absolute move lands elsewhere; with a message text that
// text alone is reported.
int ESeekFHVerify(uint32_t* newPosition, HANDLE file, uint32_t distance, int origin,
                  const char* path, const char* message);
int ECloseFH(HANDLE file, const char* path, const char* context);
// Closes the handle held in *place; *place is INVALID_HANDLE_VALUE afterwards.
int ECloseFHClear(HANDLE* place, const char* path, const char* context);
// Copies length bytes (kCopyToEnd: up to the source's end) from the source's
// current position in chunks of up to 30000 bytes.
int ECopyFHLen(uint32_t* countCopied, HANDLE source, const char* sourcePath, HANDLE dest,
               const char* destPath, uint32_t length, const char* context);
// The composition buffer shared with the pre-extraction scan.
constexpr unsigned kCompositionCapacity = 500;
extern TARVEX_PER_THREAD char fileMessage[kCompositionCapacity];
// Composes into fileMessage, cut at the buffer's end.
void ComposeFileMessage(const char* format, ...);
