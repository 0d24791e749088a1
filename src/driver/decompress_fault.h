// What a fault of the decompressor means for the loader: the decompressor
// returns its faults, and the loader ends its run on them.
#pragma once
#include "decompress/decompress.h"

// Returns on success (and on the quiet ends, which the loader's requests
// never meet); on a coded condition ends the run with the decompressor's one
// text in the fatal box. A failed write of a chunk is the member loop's to
// report (it names the file), before this is called.
void EndOnDecompressFault(const DecompressResult& result);
