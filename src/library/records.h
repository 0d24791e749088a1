// Reading and testing member records in the library file, as the loader
// does. The record's layout is format/member_record.h's.
#pragma once
#include <cstdint>

#include "format/crc16.h"
#include "format/member_record.h"
#include "library/library_fault.h"
#include "winapi.h"

// Results of ReadMemberHeader.
constexpr int kRecordRead = 0;     // a verified record; file at its first data byte
constexpr int kRecordEnd = 1;      // fewer than 4 bytes left, or (quietly) a bad check value
constexpr int kRecordNotRecord = 2;  // 4 bytes read that do not begin a record
constexpr int kRecordFault = 3;    // damage the loader stops on: *fault says which
// With a context text a wrong check value is damage (kRecordFault), with none
// it reads as the end of the library. A record cut short after its first 4
// bytes and a record of another type are damage either way; the fault then
// carries the context text (not copied) for the loader's message.
int ReadMemberHeader(HANDLE file, MemberHeader* header, const char* context, LibraryFault* fault);
// The same over bytes already read: `available` bytes of the file from the
// record's first byte (fewer than a record near the file's end). The library's
// end (SetLibraryEnd) is the caller's to check.
int ReadMemberHeaderFrom(const uint8_t* bytes, uint32_t available, MemberHeader* header,
                         const char* context, LibraryFault* fault);

// Where the library ends when something follows it in the file: the start of
// a signature's certificate table (format/pe_image.h). From then
// on ReadMemberHeader reads a position fewer than kCertificateAlignment bytes
// before that place (the zero bytes that align the table) as the end of the
// library, as it reads the end of the file. kNoLibraryEnd: the file's end.
constexpr uint32_t kNoLibraryEnd = 0xFFFFFFFFu;
void SetLibraryEnd(uint32_t end);

// With the file 2 bytes after a candidate "RR": 0 a valid record starts
// there; 1 the bytes were not all there; 2 not a record. Never reports.
int TestLibraryHeader(HANDLE file);
