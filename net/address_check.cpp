// net/address_check.cpp: class, usability and mask checks of IPv4 settings.
//
// Addresses arrive in network order. Rules about the first octet read the byte first in
// memory; rules about bits work on the host-order value, whose top byte is that octet.

#include <netinet/in.h>

#include <vexo/netcheck.h>

namespace vexo::net {
namespace {

unsigned first_octet(uint32_t addr) { return ntohl(addr) >> 24; }

constexpr bool in_range(unsigned value, unsigned low, unsigned high) {
  return value >= low && value <= high;
}

}  // namespace
}  // namespace vexo::net

using vexo::net::first_octet;
using vexo::net::in_range;

extern "C" VEXO_API int ip_network_id(uint32_t addr) {
  const unsigned octet = first_octet(addr);
  if (octet < 128) return 'A';
  if (octet < 192) return 'B';
  if (octet < 224) return 'C';
  if (octet < 240) return 'D';
  return 'E';
}

extern "C" VEXO_API int valid_ip_addr(uint32_t addr) {
  const unsigned octet = first_octet(addr);
  return octet != 0 && octet != 127 && octet < 240 ? 1 : 0;
}

extern "C" VEXO_API int is_multi_ip(uint32_t addr) {
  return in_range(first_octet(addr), 224, 239) ? 1 : 0;
}

extern "C" VEXO_API int valid_mask(uint32_t mask) {
  const uint32_t bits = ntohl(mask);
  if (bits == 0) return 0;
  return bits == (~uint32_t{0} << __builtin_ctz(bits)) ? 1 : 0;
}

extern "C" VEXO_API int valid_ip_mask_pair(uint32_t addr, uint32_t mask) {
  if (valid_ip_addr(addr) == 0 || is_multi_ip(addr) == 1) return 0;
  const uint32_t address = ntohl(addr);
  const uint32_t netmask = ntohl(mask);
  const uint32_t network = address & netmask;
  const uint32_t host = address & ~netmask;
  if (network == 0 || network == netmask) return 0;
  if (host == 0 || host == ~netmask) return 0;
  return 1;
}

extern "C" VEXO_API int check_valid_param(unsigned int mtu, uint32_t addr, uint32_t mask,
                                          uint32_t gateway) {
  if (!in_range(mtu, 576, 1500)) return -1;
  if (valid_ip_addr(addr) != 1 || is_multi_ip(addr) == 1) return -1;
  if (valid_mask(mask) != 1) return -1;
  if (valid_ip_mask_pair(addr, mask) != 1) return -1;
  if (gateway == 0) return 0;
  if (valid_ip_addr(gateway) != 1 || is_multi_ip(gateway) == 1) return -1;
  return 0;
}
