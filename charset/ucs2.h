// charset/ucs2.h: reading and writing UCS-2 units in byte buffers.
//
// A unit is stored low byte first whatever the host's byte order, and buffers need not be
// aligned: units move through memcpy, which compiles to one unaligned 16-bit access, with
// the bytes swapped on a big-endian host.
#pragma once

#include <stdint.h>
#include <string.h>

#include <bit>

namespace vexo::charset {

inline uint16_t load_unit(const unsigned char *at) {
  uint16_t unit;
  memcpy(&unit, at, sizeof unit);
  if constexpr (std::endian::native == std::endian::big) unit = __builtin_bswap16(unit);
  return unit;
}

inline void store_unit(unsigned char *at, uint16_t unit) {
  if constexpr (std::endian::native == std::endian::big) unit = __builtin_bswap16(unit);
  memcpy(at, &unit, sizeof unit);
}

}  // namespace vexo::charset
