// tests/dns/peer.h: a DNS peer the test drives: a UDP socket on a loopback address that
// receives queries and answers only what and when the test says.
//
// Silent unless told: a peer that never answers is the silent server. Answers can come
// from another port or another address of the test's choosing, with any ID: the forging
// peer.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dns/wire.h"

namespace vexo::test {

class Peer {
 public:
  // Binds address:port; ok() tells whether that worked.
  Peer(const char *address, uint16_t port) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    addr_.sin_family = AF_INET;
    addr_.sin_port = htons(port);
    addr_.sin_addr.s_addr = ip(address);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&addr_), sizeof addr_) == 0;
  }
  ~Peer() {
    if (fd_ >= 0) close(fd_);
  }
  Peer(const Peer &) = delete;
  Peer &operator=(const Peer &) = delete;

  bool ok() const { return bound_; }
  uint32_t address() const { return addr_.sin_addr.s_addr; }

  // The next datagram, waiting up to wait_ms; false if none came.
  bool receive(Query *query, int wait_ms = 20000) {
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, wait_ms) != 1) return false;
    std::vector<uint8_t> buffer(2048);
    sockaddr_in from = {};
    iovec iov = {buffer.data(), buffer.size()};
    msghdr msg = {};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    const ssize_t got = recvmsg(fd_, &msg, 0);
    if (got < 0) return false;
    buffer.resize(static_cast<size_t>(got));
    if (!parse_query(buffer, query)) query->bytes = buffer;
    query->from = from;
    return true;
  }

  // Every datagram already queued, without waiting.
  std::vector<Query> drain() {
    std::vector<Query> queries;
    Query q;
    while (receive(&q, 0)) queries.push_back(q);
    return queries;
  }

  // Sends bytes from this peer's address and port to where query came from.
  void send_to(const Query &query, const std::vector<uint8_t> &bytes) const {
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&query.from),
           sizeof query.from);
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
  sockaddr_in addr_ = {};
};

}  // namespace vexo::test
