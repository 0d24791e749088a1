// The check value of member records and compressed pieces: CRC-16 with the
// polynomial 0x1021, most significant bit first, no reflection and no final
// inversion (CRC-16/CCITT-FALSE when started from 0xFFFF).
//
// Two ways of working it out (Crc16Update picks one): one table lookup per
// byte, the portable path and the reference, and where the host's processor
// has it, a carry-less multiply fold. They give the same value for every run.
#pragma once
#include <cstdint>

// The CRC over count bytes, from and back into *crc; returns 0. Start a fresh
// CRC with kCrc16Start.
int Crc16Update(uint16_t* crc, const void* bytes, uint32_t count);
constexpr uint16_t kCrc16Start = 0xFFFF;

// Runs from this length on are folded when the processor can.
constexpr uint32_t kCarrylessFrom = 64;

// The table path: as Crc16Update.
int Crc16UpdateTable(uint16_t* crc, const void* bytes, uint32_t count);
// The fold, for any count; false (and *crc untouched) where this host or build
// has no carry-less multiply.
bool Crc16FoldCarryless(uint16_t* crc, const void* bytes, uint32_t count);
