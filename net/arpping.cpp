// net/arpping.cpp: one ARP request broadcast from an interface, and the wait for a reply.
//
// The wait is a chain of polls whose time-outs shrink by the time measured around each
// pass plus one millisecond, so a link flooded with frames that are not the reply still
// ends within the limit: every pass costs at least 1 ms whether it read a frame or not.
// Each call owns its socket and touches nothing shared, so calls may run in parallel.
//
// Silence is the only road to 1 ("free"): a probe that could not be sent, or a wait that
// broke, says nothing about the address, so it gives -1 with errno from the call that
// failed, kept across the close.

#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

#include <vexo/arp.h>
#include <vexo/sysutil.h>

namespace vexo::net {
namespace {

constexpr int kEtherTypeArp = 0x0806;
constexpr size_t kFrameSize = 60;       // the request, padded to the Ethernet minimum
constexpr ssize_t kShortestReply = 42;  // Ethernet header and ARP body, unpadded
constexpr size_t kMacSize = 6;
constexpr size_t kInterfaceBound = 13;  // keeps the 14-byte name field terminated

// Offsets in the frame.
constexpr size_t kEthDestination = 0;
constexpr size_t kEthSource = 6;
constexpr size_t kEthType = 12;
constexpr size_t kHardwareType = 14;
constexpr size_t kProtocolType = 16;
constexpr size_t kHardwareLength = 18;
constexpr size_t kProtocolLength = 19;
constexpr size_t kOperation = 20;
constexpr size_t kSenderMac = 22;
constexpr size_t kSenderIp = 28;
constexpr size_t kTargetIp = 38;

constexpr int kOperationRequest = 1;
constexpr int kOperationReply = 2;

using Frame = std::array<uint8_t, kFrameSize>;

void put16(Frame &frame, size_t at, int value) {
  frame[at] = static_cast<uint8_t>(value >> 8);
  frame[at + 1] = static_cast<uint8_t>(value);
}

Frame request_frame(uint32_t target_ip, uint32_t sender_ip, const uint8_t *sender_mac) {
  Frame frame = {};
  memset(&frame[kEthDestination], 0xFF, kMacSize);
  memcpy(&frame[kEthSource], sender_mac, kMacSize);
  put16(frame, kEthType, kEtherTypeArp);
  put16(frame, kHardwareType, 1);
  put16(frame, kProtocolType, 0x0800);
  frame[kHardwareLength] = kMacSize;
  frame[kProtocolLength] = sizeof target_ip;
  put16(frame, kOperation, kOperationRequest);
  memcpy(&frame[kSenderMac], sender_mac, kMacSize);
  memcpy(&frame[kSenderIp], &sender_ip, sizeof sender_ip);
  memcpy(&frame[kTargetIp], &target_ip, sizeof target_ip);
  return frame;
}

bool is_reply_from(const Frame &frame, ssize_t length, uint32_t target_ip) {
  return length >= kShortestReply && frame[kOperation] == 0 &&
         frame[kOperation + 1] == kOperationReply &&
         memcmp(&frame[kSenderIp], &target_ip, sizeof target_ip) == 0;
}

// Closes the socket when the probe ends, whichever way, and leaves errno as the probe's
// last failing call set it.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    const int error = errno;
    if (fd_ >= 0) close(fd_);
    errno = error;
  }
  Socket(const Socket &) = delete;
  Socket &operator=(const Socket &) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool send_request(const Socket &socket, const Frame &frame, const char *interface) {
  sockaddr to = {};
  memcpy(to.sa_data, interface, strnlen(interface, kInterfaceBound));
  return sendto(socket.fd(), frame.data(), frame.size(), 0, &to, sizeof to) >= 0;
}

// poll, repeated after EINTR and ENOMEM with a time-out one lower each time (while above
// zero); -1 for any other failure.
int poll_for_input(const Socket &socket, int timeout_ms) {
  for (;;) {
    pollfd watch = {socket.fd(), POLLIN, 0};
    const int ready = poll(&watch, 1, timeout_ms);
    if (ready >= 0) return ready;
    if (timeout_ms > 0) --timeout_ms;
    if (errno != EINTR && errno != ENOMEM) return -1;
  }
}

ssize_t read_frame(const Socket &socket, Frame &frame) {
  for (;;) {
    const ssize_t length = read(socket.fd(), frame.data(), frame.size());
    if (length >= 0 || errno != EINTR) return length;
  }
}

int probe(uint32_t target_ip, const uint8_t *known_mac, uint8_t *mac_out, uint32_t sender_ip,
          const uint8_t *sender_mac, const char *interface, int timeout_ms) {
  if (interface == nullptr || sender_mac == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const Socket socket(::socket(PF_PACKET, SOCK_PACKET, htons(kEtherTypeArp)));
  if (socket.fd() < 0) return -1;
  const int on = 1;
  if (setsockopt(socket.fd(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) < 0) return -1;
  Frame frame = request_frame(target_ip, sender_ip, sender_mac);
  if (!send_request(socket, frame, interface)) return -1;

  // A negative limit would make poll wait for ever.
  int64_t remaining_ms = timeout_ms < 0 ? 0 : timeout_ms;
  while (remaining_ms >= 0) {
    const int64_t started_us = vexo_get_us();
    const int ready = poll_for_input(socket, static_cast<int>(remaining_ms));
    if (ready < 0) return -1;
    if (ready > 0) {
      const ssize_t length = read_frame(socket, frame);
      if (length < 0) return -1;
      if (is_reply_from(frame, length, target_ip)) {
        if (mac_out != nullptr) memcpy(mac_out, &frame[kSenderMac], kMacSize);
        const bool from_known =
            known_mac != nullptr && memcmp(&frame[kSenderMac], known_mac, kMacSize) == 0;
        return from_known ? 1 : 0;
      }
    }
    remaining_ms -= 1 + (vexo_get_us() - started_us) / 1000;
  }
  return 1;
}

}  // namespace
}  // namespace vexo::net

extern "C" VEXO_API int arpping(uint32_t target_ip, const uint8_t *known_mac, uint32_t sender_ip,
                                const uint8_t *sender_mac, const char *interface, int timeout_ms) {
  return vexo::net::probe(target_ip, known_mac, nullptr, sender_ip, sender_mac, interface,
                          timeout_ms);
}

extern "C" VEXO_API int arpping_getmac(uint32_t target_ip, const uint8_t *known_mac,
                                       uint8_t *mac_out, uint32_t sender_ip,
                                       const uint8_t *sender_mac, const char *interface,
                                       int timeout_ms) {
  return vexo::net::probe(target_ip, known_mac, mac_out, sender_ip, sender_mac, interface,
                          timeout_ms);
}
