// A loader image with its resource section replaced, and the PE checksum.
//
// The new section takes the old one's place and address. When it needs more
// or fewer pages than the old one, the sections after it move by that many
// pages; only the base relocation table may be among them (in TARVEX.EXE it
// is the last section), since nothing refers to it but its data directory
// entry. File offsets after the section move by the change of its raw size,
// a whole number of file-alignment units. Then the header is set right:
// both sections' entries, the size of the image and of the initialised
// data, the resource and relocation directories. Every section keeps its
// alignment, and the sections stay contiguous, as Windows 95 and NT 4.0
// load them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "redtool/pack/output_file.h"
#include "redtool/resources/resource_tree.h"

// image is the whole loader file, path its name as messages show it. Throws
// RedtoolError naming the loader and the reason when its image cannot be
// rebuilt this way: no resource section of its own, a signature, a symbol
// table or debug data, bytes after the last section, a section after the
// resources that cannot move, relocations inside or after them.
std::vector<uint8_t> ReplaceResourceSection(const std::vector<uint8_t>& image,
                                            const std::string& path,
                                            const std::vector<Resource>& resources);

// Sets the checksum field of an installer written to out, whose loader image
// is loader: the whole file is read back, the appended library included, as
// Windows' CheckSumMappedFile reads it. Nothing when loader is no PE image.
void WriteInstallerChecksum(OutputFile& out, const std::vector<uint8_t>& loader);
