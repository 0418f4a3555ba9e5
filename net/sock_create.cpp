// net/sock_create.cpp: creating IPv4 sockets and link-layer sockets bound to an interface.
//
// A socket that cannot be bound is closed before -1 is returned, so no call leaks a
// descriptor. Only the IPv4 creators print, and perror reports the call that failed:
// errno is kept across the close that precedes it.

#include <errno.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vexo/sock.h>

namespace vexo::net {
namespace {

int create_inet(int type, uint32_t addr, int port) {
  const int fd = socket(AF_INET, type, 0);
  if (fd < 0) {
    perror("socket()");
    return -1;
  }
  if (port == 0) return fd;
  sockaddr_in where = {};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<uint16_t>(port));
  where.sin_addr.s_addr = htonl(addr);
  if (bind(fd, reinterpret_cast<const sockaddr *>(&where), sizeof where) == 0) return fd;
  const int error = errno;
  close(fd);
  errno = error;
  perror("bind()");
  return -1;
}

}  // namespace
}  // namespace vexo::net

extern "C" VEXO_API int sock_create_udp(uint32_t addr, int port) {
  return vexo::net::create_inet(SOCK_DGRAM, addr, port);
}

extern "C" VEXO_API int sock_create_tcp(uint32_t addr, int port) {
  return vexo::net::create_inet(SOCK_STREAM, addr, port);
}

extern "C" VEXO_API int sock_bind_to_device(int fd, int proto, const char *ifname) {
  if (ifname == nullptr || fd < 0) return -1;
  ifreq request = {};
  // At most 16 bytes, unterminated when the name is that long: the kernel ends the name
  // within the request itself.
  memcpy(request.ifr_name, ifname, strnlen(ifname, sizeof request.ifr_name));
  if (ioctl(fd, SIOCGIFINDEX, &request) < 0) return -1;
  sockaddr_ll where = {};
  where.sll_family = AF_PACKET;
  where.sll_protocol = htons(static_cast<uint16_t>(proto));
  where.sll_ifindex = request.ifr_ifindex;
  return bind(fd, reinterpret_cast<const sockaddr *>(&where), sizeof where) == 0 ? 0 : -1;
}

extern "C" VEXO_API int sock_create_raw(int proto, const char *ifname) {
  const int fd = socket(AF_PACKET, SOCK_RAW, htons(static_cast<uint16_t>(proto)));
  if (fd < 0) return -1;
  if (sock_bind_to_device(fd, proto, ifname) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}
