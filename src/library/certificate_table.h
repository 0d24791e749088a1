// The Authenticode certificate table that signing tools (osslsigncode,
// signtool) append to a PE file: the header's security directory gives its
// file offset and size, and it is the last thing in the file. Signing first
// pads the file with up to seven zero bytes so that the table starts on an
// eight-byte boundary; in an installer those bytes follow the library.
#pragma once
#include <cstdint>

#include "winapi.h"

constexpr uint32_t kCertificateAlignment = 8;

struct CertificateTable {
  uint32_t offset;  // file offset of the table; 0 when there is none
  uint32_t size;    // its size in bytes, which reach the end of the file
};

// The table of the PE file open as `file` of fileSize bytes, or {0, 0} when
// its header points to none or to one that does not end the file. Reads
// quietly; the file position is left anywhere.
CertificateTable FindCertificateTable(HANDLE file, uint32_t fileSize);
