// The two ways of working out the CRC-16 of records and pieces (Crc16Update
// in records.h picks one): one table lookup per byte, the portable path and
// the reference, and where the host's processor has it, a carry-less
// multiply fold. They give the same value for every run.
#pragma once
#include <cstdint>

// Runs from this length on are folded when the processor can.
constexpr uint32_t kCarrylessFrom = 64;

// The table path: as Crc16Update.
int Crc16UpdateTable(uint16_t* crc, const void* bytes, uint32_t count);
// The fold, for any count; false (and *crc untouched) where this host or build
// has no carry-less multiply.
bool Crc16FoldCarryless(uint16_t* crc, const void* bytes, uint32_t count);
