// CRC-16 of member records and compressed pieces: polynomial 0x1021, most
// significant bit first, no reflection, no final inversion (CRC-16/CCITT-FALSE
// when started from 0xFFFF).
//
// The table is built on the first call in zero-filled memory from the run-time
// allocator (not the checked allocator: it is never released and must not show
// up among its blocks). Its first 256 entries are the byte table: entry i is
// the register i * 256 after eight steps of the polynomial. Fifteen more rows
// of 256 follow, each the byte table applied once more to the row before, so
// that sixteen bytes are taken in one step of sixteen independent lookups
// ("slicing by sixteen", 8 KiB of table); the result is the same as one lookup
// per byte, which the last few bytes of a run still use. The decompressor runs the CRC over every stored
// byte, so this is one of its inner loops.
#include <cstdlib>

#include "diag/fatal.h"
#include "library/records.h"

namespace {
constexpr unsigned kRows = 16;
uint16_t* crcTable = nullptr;  // kRows rows of 256; null until the first call

void BuildCrcTable() {
  crcTable = static_cast<uint16_t*>(std::calloc(256 * kRows, sizeof(uint16_t)));
  if (crcTable == nullptr) FatalError("Tarvex - Insufficient memory to run this program");
  for (unsigned i = 0; i < 256; ++i) {
    unsigned reg = i << 8;
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 0x8000) ? (reg << 1) ^ 0x1021 : reg << 1;
    crcTable[i] = static_cast<uint16_t>(reg);
  }
  // Row k: the CRC of a byte followed by k zero bytes.
  for (unsigned row = 1; row < kRows; ++row)
    for (unsigned i = 0; i < 256; ++i) {
      unsigned prev = crcTable[(row - 1) * 256 + i];
      crcTable[row * 256 + i] = static_cast<uint16_t>(crcTable[prev >> 8] ^ ((prev << 8) & 0xFFFF));
    }
}
}  // namespace

int Crc16Update(uint16_t* crc, const void* bytes, uint32_t count) {
  if (crcTable == nullptr) BuildCrcTable();
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  const uint16_t* t = crcTable;
  unsigned value = *crc;
  for (; count >= kRows; count -= kRows, p += kRows) {
    // The register meets the first two bytes; every byte then travels through
    // the rows for the bytes that follow it.
    value = t[15 * 256 + (((value >> 8) ^ p[0]) & 0xFF)] ^ t[14 * 256 + ((value ^ p[1]) & 0xFF)] ^
            t[13 * 256 + p[2]] ^ t[12 * 256 + p[3]] ^ t[11 * 256 + p[4]] ^ t[10 * 256 + p[5]] ^
            t[9 * 256 + p[6]] ^ t[8 * 256 + p[7]] ^ t[7 * 256 + p[8]] ^ t[6 * 256 + p[9]] ^
            t[5 * 256 + p[10]] ^ t[4 * 256 + p[11]] ^ t[3 * 256 + p[12]] ^ t[2 * 256 + p[13]] ^
            t[1 * 256 + p[14]] ^ t[p[15]];
  }
  for (; count > 0; --count, ++p) value = t[((value >> 8) ^ *p) & 0xFF] ^ ((value << 8) & 0xFFFF);
  *crc = static_cast<uint16_t>(value);
  return 0;
}
