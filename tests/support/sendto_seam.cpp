// tests/support/sendto_seam.cpp: sendto passed through, its destination address kept.
//
// Lock: g_lock guards the kept address; it is not held across the real call.

#include <errno.h>
#include <sys/socket.h>

#include <mutex>

#include "support/next_definition.h"
#include "support/sendto_seam.h"

namespace {

std::mutex g_lock;
std::vector<uint8_t> g_address;

}  // namespace

namespace vexo::test {

std::vector<uint8_t> last_sendto_address() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_address;
}

}  // namespace vexo::test

extern "C" ssize_t sendto(int fd, const void *data, size_t size, int flags, const sockaddr *to,
                          socklen_t to_length) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    const auto *bytes = reinterpret_cast<const uint8_t *>(to);
    g_address.assign(bytes, to ? bytes + to_length : bytes);
  }
  return NEXT_DEFINITION(sendto)(fd, data, size, flags, to, to_length);
}
