// Little-endian numbers appended to the byte buffers the resource formats
// are built in (format/byte_order.h reads and writes them in place).
#pragma once
#include <cstdint>
#include <vector>

inline void AppendLe16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
inline void AppendLe32(std::vector<uint8_t>& out, uint32_t value) {
  AppendLe16(out, value & 0xFFFF);
  AppendLe16(out, value >> 16);
}
// Zero bytes up to the next multiple of alignment (a power of two).
inline void PadTo(std::vector<uint8_t>& out, size_t alignment) {
  out.resize((out.size() + alignment - 1) & ~(alignment - 1), 0);
}
