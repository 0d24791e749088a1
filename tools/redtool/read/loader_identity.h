// Which loader build made an installer: the loader image's size (its headers
// and sections, the bytes in front of the library), the version text the
// build left in its data (format/loader_version.h), and two hashes.
//
// Building an installer writes into the image (the member count, the PE
// checksum over the whole installer, perhaps new resources) and so does
// signing (the certificate table's entry), so the image's bytes as they stand
// differ from installer to installer. The hashes leave those writes out:
//   sha256       the image as the build left it: the count text back to
//                "0123456789", no certificate entry, and the checksum such a
//                file has; equal to `sha256sum TARVEX.EXE` of the loader used,
//                unless the installer was given its own icons, version
//                information or manifest;
//   code_sha256  the raw bytes of the image's code sections, which no step
//                after the build touches: equal for every installer made from
//                one build.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "redtool/read/library_reader.h"

struct LoaderIdentity {
  uint64_t size;
  std::string sha256;      // lower-case hexadecimal; empty: an image too large to restore
  std::string codeSha256;  // lower-case hexadecimal; empty: no code section
  std::string version;     // empty: the image carries no version text
};

// Nothing for a .RED file or a file that is no PE image.
std::optional<LoaderIdentity> IdentifyLoader(LibraryReader& reader);
