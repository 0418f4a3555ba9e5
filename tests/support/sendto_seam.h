// tests/support/sendto_seam.h: the last destination address given to sendto (seam_sendto).
//
// Every sendto passes through to the system; the seam keeps a copy of the destination
// address of the latest call, as the caller passed it.
#pragma once

#include <cstdint>
#include <vector>

namespace vexo::test {

// The destination bytes of the latest sendto (empty for none or a NULL address).
std::vector<uint8_t> last_sendto_address();

}  // namespace vexo::test
