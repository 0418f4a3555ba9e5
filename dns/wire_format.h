// dns/wire_format.h: what every part of the resolver knows of the DNS message format
// (private to dns/).
//
// A message opens with a fixed 12-byte header: ID, flags, then the four section counts,
// each a 16-bit number in network order.
//
// No lock: constants and pure functions.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace vexo::dns {

constexpr size_t kHeaderBytes = 12;
constexpr uint16_t kServerPort = 53;

// The 16-bit number in network order at at.
inline uint16_t read_u16(const uint8_t *at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }

// Stores value at at in network order.
inline void write_u16(uint8_t *at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

}  // namespace vexo::dns
