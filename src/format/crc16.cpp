// CRC-16 of member records and compressed pieces: polynomial 0x1021, most
// significant bit first, no reflection, no final inversion (CRC-16/CCITT-FALSE
// when started from 0xFFFF).
//
// The table is built on the first call in static storage (nothing to
// allocate, so nothing that can fail; not the checked allocator's, whose
// blocks it must not join). Its first 256 entries are the byte table: entry i is
// the register i * 256 after eight steps of the polynomial. Fifteen more rows
// of 256 follow, each the byte table applied once more to the row before, so
// that sixteen bytes are taken in one step of sixteen independent lookups
// ("slicing by sixteen", 8 KiB of table); the result is the same as one lookup
// per byte, which the last few bytes of a run still use. The decompressor runs the CRC over every stored
// byte, so this is one of its inner loops.
//
// On x86-64 hosts whose processor multiplies without carries (pclmul), long
// runs are folded sixteen bytes at a time instead (Crc16FoldCarryless); the
// table path stays the reference and the loader's only path.
#include "format/crc16.h"

#include <atomic>

#if defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define TARVEX_CRC_CARRYLESS 1
#endif

namespace {
constexpr unsigned kRows = 16;
// kRows rows of 256, zero until the first call fills them: static storage,
// so that there is no allocation that could fail.
uint16_t crcTableStorage[256 * kRows];
// Null until the table is filled, then the table. Published only when
// filled, so that a thread that sees it (redtool decodes on several) sees its
// values.
std::atomic<uint16_t*> crcTable{nullptr};
// Set by the one thread that fills the table: a test-and-set, which the 80386
// has (xchg), where a compare-and-swap would need the 486's cmpxchg.
std::atomic_flag building;

void BuildCrcTable(uint16_t* table) {
  for (unsigned i = 0; i < 256; ++i) {
    unsigned reg = i << 8;
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 0x8000) ? (reg << 1) ^ 0x1021 : reg << 1;
    table[i] = static_cast<uint16_t>(reg);
  }
  // Row k: the CRC of a byte followed by k zero bytes.
  for (unsigned row = 1; row < kRows; ++row)
    for (unsigned i = 0; i < 256; ++i) {
      unsigned prev = table[(row - 1) * 256 + i];
      table[row * 256 + i] = static_cast<uint16_t>(table[prev >> 8] ^ ((prev << 8) & 0xFFFF));
    }
}

// The table, built on the first call; a thread that meets another one
// building it waits the few microseconds that takes.
const uint16_t* CrcTable() {
  uint16_t* table = crcTable.load(std::memory_order_acquire);
  if (table != nullptr) return table;
  if (!building.test_and_set(std::memory_order_acq_rel)) {
    BuildCrcTable(crcTableStorage);
    crcTable.store(crcTableStorage, std::memory_order_release);
    return crcTableStorage;
  }
  while ((table = crcTable.load(std::memory_order_acquire)) == nullptr) {
  }
  return table;
}
}  // namespace

int Crc16UpdateTable(uint16_t* crc, const void* bytes, uint32_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  const uint16_t* t = CrcTable();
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

#if defined(TARVEX_CRC_CARRYLESS)
namespace {
// x^e modulo the polynomial, as its 16 low coefficients.
constexpr uint64_t PowerOfX(uint32_t e) {
  uint32_t r = 1;
  for (uint32_t i = 0; i < e; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x11021;
  }
  return r;
}

// The CRC as polynomials: after bytes M from register value v it is
// (v * x^(8n) + M * x^16) mod P. The fold keeps a 128-bit polynomial A (the
// bytes so far, v added into its top 16 bits) whose A * x^16 mod P is that
// value: the next sixteen bytes B make A * x^128 + B, and with A = H * x^64 +
// L that is H * (x^192 mod P) + L * (x^128 mod P) + B modulo P: two carry-less
// products of at most 79 bits. At the end A's sixteen bytes, most significant
// first, run through the table from 0, which is A * x^16 mod P.
#define TARVEX_FOLD_TARGET __attribute__((target("pclmul,ssse3")))

// Sixteen bytes as a polynomial: reversed, so that the first is the most
// significant.
TARVEX_FOLD_TARGET inline __m128i ByteReverse(__m128i v) {
  return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}
TARVEX_FOLD_TARGET inline __m128i LoadBlock(const uint8_t* at) {
  return ByteReverse(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

TARVEX_FOLD_TARGET void FoldBlocks(uint16_t* crc, const uint8_t* p, uint32_t blocks) {
  const __m128i factors = _mm_set_epi64x(static_cast<long long>(PowerOfX(192)),
                                         static_cast<long long>(PowerOfX(128)));
  __m128i a =
      _mm_xor_si128(LoadBlock(p), _mm_set_epi64x(static_cast<long long>(uint64_t{*crc} << 48), 0));
  for (uint32_t b = 1; b < blocks; ++b) {
    const __m128i high = _mm_clmulepi64_si128(a, factors, 0x11);
    const __m128i low = _mm_clmulepi64_si128(a, factors, 0x00);
    a = _mm_xor_si128(_mm_xor_si128(high, low), LoadBlock(p + 16 * b));
  }
  alignas(16) uint8_t bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), ByteReverse(a));
  *crc = 0;
  Crc16UpdateTable(crc, bytes, sizeof bytes);
}

bool HasCarrylessMultiply() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  return has;
}
}  // namespace
#endif

bool Crc16FoldCarryless(uint16_t* crc, const void* bytes, uint32_t count) {
#if defined(TARVEX_CRC_CARRYLESS)
  if (!HasCarrylessMultiply()) return false;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  const uint32_t blocks = count / 16;
  if (blocks > 0) FoldBlocks(crc, p, blocks);
  Crc16UpdateTable(crc, p + 16 * blocks, count % 16);
  return true;
#else
  (void)crc, (void)bytes, (void)count;
  return false;
#endif
}

int Crc16Update(uint16_t* crc, const void* bytes, uint32_t count) {
  // Short runs (member records) are quicker through the table.
  if (count >= kCarrylessFrom && Crc16FoldCarryless(crc, bytes, count)) return 0;
  return Crc16UpdateTable(crc, bytes, count);
}
