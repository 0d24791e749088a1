// CRC-16 of member records and compressed pieces: polynomial 0x1021, most
// significant bit first, no reflection, no final inversion (CRC-16/CCITT-FALSE
// when started from 0xFFFF).
//
// One lookup per byte through a 256-entry table. The table is built on the
// first call in zero-filled memory from the run-time allocator (not the checked
// allocator: it is never released and must not show up among its blocks).
#include <cstdlib>

#include "diag/fatal.h"
#include "library/records.h"

namespace {
uint16_t* crcTable = nullptr;  // null until the first call

void BuildCrcTable() {
  crcTable = static_cast<uint16_t*>(std::calloc(256, sizeof(uint16_t)));
  if (crcTable == nullptr) FatalError("Tarvex - Insufficient memory to run this program");
  for (unsigned i = 0; i < 256; ++i) {
    unsigned reg = i << 8;
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 0x8000) ? (reg << 1) ^ 0x1021 : reg << 1;
    crcTable[i] = static_cast<uint16_t>(reg);
  }
}
}  // namespace

int Crc16Update(uint16_t* crc, const void* bytes, uint32_t count) {
  if (crcTable == nullptr) BuildCrcTable();
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  const uint16_t* table = crcTable;
  unsigned value = *crc;
  for (uint32_t i = 0; i < count; ++i)
    value = table[((value >> 8) ^ p[i]) & 0xFF] ^ ((value << 8) & 0xFFFF);
  *crc = static_cast<uint16_t>(value);
  return 0;
}
