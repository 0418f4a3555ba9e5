// tests/support/udp.h: a UDP socket bound to an ephemeral port on 127.0.0.1.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexo::test {

struct LoopbackUdp {
  LoopbackUdp() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  }
  ~LoopbackUdp() { close(fd); }
  LoopbackUdp(const LoopbackUdp &) = delete;
  LoopbackUdp &operator=(const LoopbackUdp &) = delete;

  // Sends one byte to this socket from sender (by default from itself).
  void send_to_self(int sender = -1) const {
    sendto(sender < 0 ? fd : sender, "x", 1, 0, reinterpret_cast<const sockaddr *>(&addr),
           sizeof addr);
  }

  int fd;
  sockaddr_in addr;
};

}  // namespace vexo::test
