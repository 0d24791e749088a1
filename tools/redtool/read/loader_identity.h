// Which loader build made an installer: the loader image's size (its headers
// and sections, the bytes in front of the library), the SHA-256 of those
// bytes as they stand in the file, and the version text the build left in
// its data (format/loader_version.h). The bytes include what the packaging
// step and signing write into the image (the member count, the PE checksum,
// the certificate table's entry), so the hash equals that of TARVEX.EXE only
// where those are as built; the version is the build's in any case.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "redtool/read/library_reader.h"

struct LoaderIdentity {
  uint64_t size;
  std::string sha256;   // lower-case hexadecimal
  std::string version;  // empty: the image carries no version text
};

// Nothing for a .RED file or a file that is no PE image.
std::optional<LoaderIdentity> IdentifyLoader(LibraryReader& reader);
