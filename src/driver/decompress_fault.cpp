#include "driver/decompress_fault.h"

#include "diag/fatal.h"

void EndOnDecompressFault(const DecompressResult& result) {
  if (result.status == DecompressStatus::kCondition)
    FatalError(LookupMessage(result.fault.code, kMessageTagEnd));
}
