// util/byte_order.cpp: 64-bit byte order; the eight bytes are reversed unconditionally,
// which on the little-endian target converts between host and network order.

#include <vexo/bytes.h>

extern "C" VEXO_API uint64_t htonll(uint64_t value) { return __builtin_bswap64(value); }

extern "C" VEXO_API uint64_t ntohll(uint64_t value) { return __builtin_bswap64(value); }
