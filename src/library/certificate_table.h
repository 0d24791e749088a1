// The Authenticode certificate table that signing tools (osslsigncode,
// signtool) append to a PE file, found in an open file: the loader reads its
// own headers for it, so that the library is searched for before the table.
// The table's layout and the reading of the headers are format/pe_image.h's.
#pragma once
#include <cstdint>

#include "format/pe_image.h"
#include "winapi.h"

// The table of the PE file open as `file` of fileSize bytes, or {0, 0} when
// its header points to none or to one that does not end the file. Reads
// quietly; the file position is left anywhere.
CertificateTable FindCertificateTable(HANDLE file, uint32_t fileSize);
