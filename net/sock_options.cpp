// net/sock_options.cpp: blocking mode, broadcast, multicast options and the bound name.
//
// Each function is one system call and returns its result; failures are results only,
// nothing is printed. Multicast addresses arrive in network order and go into the option
// unchanged.

#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <vexo/sock.h>

namespace vexo::net {
namespace {

int set_blocking_flag(int fd, int non_blocking) { return ioctl(fd, FIONBIO, &non_blocking); }

int bound_name(int sock, sockaddr_in *name) {
  socklen_t length = sizeof *name;
  return getsockname(sock, reinterpret_cast<sockaddr *>(name), &length);
}

int membership(int sock, int option, uint32_t iface, uint32_t group) {
  ip_mreq request = {};
  request.imr_multiaddr.s_addr = group;
  request.imr_interface.s_addr = iface;
  return setsockopt(sock, IPPROTO_IP, option, &request, sizeof request);
}

}  // namespace
}  // namespace vexo::net

extern "C" VEXO_API int sock_non_block(int fd) { return vexo::net::set_blocking_flag(fd, 1); }

extern "C" VEXO_API int sock_block(int fd) { return vexo::net::set_blocking_flag(fd, 0); }

extern "C" VEXO_API int sock_broad_cast(int sock) {
  const int on = 1;
  return setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
}

extern "C" VEXO_API int sock_port_get(int sock) {
  sockaddr_in name = {};
  if (vexo::net::bound_name(sock, &name) < 0) return 0xFFFF;
  return ntohs(name.sin_port);
}

extern "C" VEXO_API int sock_addr_get(int sock) {
  sockaddr_in name = {};
  if (vexo::net::bound_name(sock, &name) < 0) return -1;
  return static_cast<int>(ntohl(name.sin_addr.s_addr));
}

extern "C" VEXO_API int sock_mcast_group(int sock, uint32_t iface, uint32_t group) {
  return vexo::net::membership(sock, IP_ADD_MEMBERSHIP, iface, group);
}

extern "C" VEXO_API int sock_mcast_leave_group(int sock, uint32_t iface, uint32_t group) {
  return vexo::net::membership(sock, IP_DROP_MEMBERSHIP, iface, group);
}

extern "C" VEXO_API int sock_mcast_if(int sock, uint32_t iface) {
  in_addr address = {};
  address.s_addr = iface;
  return setsockopt(sock, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof address);
}

extern "C" VEXO_API int sock_mcast_ttl(int sock, int ttl) {
  const unsigned char value = static_cast<unsigned char>(ttl);
  return setsockopt(sock, IPPROTO_IP, IP_MULTICAST_TTL, &value, sizeof value);
}
