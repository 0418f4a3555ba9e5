// dns/servers.h: the servers the server callback names at a start, as one value (private
// to dns/).
//
// The callback fills three slots; a slot of 0 names no server. Starts compare the three
// with the ones the previous start obtained, copy them and look addresses up in them,
// always all three at once.
//
// No lock: a plain value; the resolver's lock guards the copy its state keeps.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <iterator>

namespace vexo::dns {

struct Servers {
  uint32_t slot[3];  // IPv4 addresses in network order

  bool operator==(const Servers &other) const = default;
  // True when address stands in one of the slots.
  bool contains(uint32_t address) const {
    return std::find(std::begin(slot), std::end(slot), address) != std::end(slot);
  }
  // True when at least one slot names a server.
  bool any() const {
    return std::any_of(std::begin(slot), std::end(slot), [](uint32_t s) { return s != 0; });
  }
};

}  // namespace vexo::dns
