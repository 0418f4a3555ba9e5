// Socket helpers against real loopback sockets: binding, options read back from the
// kernel, multicast on lo, packet sockets bound to an interface.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <vexo/sock.h>

#include "net/capture.h"
#include "net/netns.h"

namespace vexo::test {
namespace {

// Checks each socket helper by asking the kernel what it did: getsockname for bindings, getsockopt
// and fcntl for options, and a real datagram for multicast. Calls that may print run inside
// capture, so a test can demand an exact error line or complete silence. Ports come from free_port
// just before they are bound. Tests that join groups or open packet sockets first pass through
// VEXO_REQUIRE, which skips them, or fails them in a CI run, when the prerequisite is missing.
constexpr uint32_t kLoopback = 0x7F000001;  // host order
constexpr int kArp = 0x0806;

int option(int fd, int level, int name) {
  // Starts at -1 so that a failed getsockopt cannot be mistaken for an option that reads 0.
  int value = -1;
  socklen_t length = sizeof value;
  EXPECT_EQ(getsockopt(fd, level, name, &value, &length), 0);
  return value;
}

sockaddr_in bound_name(int fd) {
  sockaddr_in name = {};
  socklen_t length = sizeof name;
  EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&name), &length), 0);
  return name;
}

// A port nobody holds on loopback right now.
int free_port(int type) {
  const int fd = socket(AF_INET, type, 0);
  sockaddr_in name = {};
  name.sin_family = AF_INET;
  name.sin_addr.s_addr = htonl(kLoopback);
  // sin_port is still 0, so the kernel picks an unused port, which bound_name then reads back. The
  // port is released by the close below, so callers should bind it soon.
  bind(fd, reinterpret_cast<const sockaddr *>(&name), sizeof name);
  const int port = ntohs(bound_name(fd).sin_port);
  close(fd);
  return port;
}

struct Creator {
  const char *name;
  int (*create)(uint32_t, int);
  int type;
};
constexpr Creator kCreators[] = {{"udp", sock_create_udp, SOCK_DGRAM},
                                 {"tcp", sock_create_tcp, SOCK_STREAM}};

struct BindCase {
  const char *what;
  uint32_t addr;  // host order
  bool with_port;
};
constexpr BindCase kBindCases[] = {
    {"port 0 leaves the socket unbound, the address ignored", kLoopback, false},
    {"any address", 0, true},
    {"127.0.0.1", kLoopback, true},
    {"another loopback address, byte order visible", 0x7F010203, true},
};

TEST(SockCreate, BindsTheHostOrderAddressAndPortGiven) {
  for (const Creator &creator : kCreators) {
    for (const BindCase &c : kBindCases) {
      SCOPED_TRACE(std::string(creator.name) + ": " + c.what);
      const int port = c.with_port ? free_port(creator.type) : 0;
      const Printed printed = capture([&] {
        const int fd = creator.create(c.addr, port);
        // A fatal assertion here leaves only the lambda; the loop goes on with the next case.
        ASSERT_GE(fd, 0);
        const sockaddr_in name = bound_name(fd);
        EXPECT_EQ(ntohs(name.sin_port), port);
        EXPECT_EQ(ntohl(name.sin_addr.s_addr), c.with_port ? c.addr : 0);
        EXPECT_EQ(sock_port_get(fd), port);
        // The getter's result is compared as unsigned because addresses are 32-bit unsigned values
        // in host order, here 0x7F000001 for 127.0.0.1.
        EXPECT_EQ(static_cast<uint32_t>(sock_addr_get(fd)), c.with_port ? c.addr : 0);
        EXPECT_EQ(option(fd, SOL_SOCKET, SO_TYPE), creator.type);
        EXPECT_EQ(option(fd, SOL_SOCKET, SO_REUSEADDR), 0);
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
        close(fd);
      });
      EXPECT_EQ(printed.out + printed.err, "");
    }
  }
}

TEST(SockCreate, UnboundUdpGetsAPortOnceItSends) {
  const int receiver = sock_create_udp(kLoopback, free_port(SOCK_DGRAM));
  const int fd = sock_create_udp(0, 0);
  ASSERT_GE(receiver, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sock_port_get(fd), 0);
  // The receiver's own bound name serves as the destination, already in network order. Sending
  // from an unbound UDP socket makes the kernel assign it a local port, which is why the getter
  // changes from 0 afterwards.
  sockaddr_in to = bound_name(receiver);
  ASSERT_EQ(sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to), 1);
  EXPECT_NE(sock_port_get(fd), 0);
  EXPECT_EQ(sock_port_get(fd), ntohs(bound_name(fd).sin_port));
  close(fd);
  close(receiver);
}

TEST(SockCreate, PortInUsePrintsBindErrorAndLeaksNoDescriptor) {
  for (const Creator &creator : kCreators) {
    SCOPED_TRACE(creator.name);
    const int port = free_port(creator.type);
    // Both sockets ask for the same port on any address. Without SO_REUSEADDR the second bind has
    // to fail while the first socket is open.
    const int first = creator.create(0, port);
    ASSERT_GE(first, 0);
    int second = 0, next = 0, after = 0;
    const Printed printed = capture([&] {
      // Both readings are taken inside the capture, so descriptors used by the capture itself
      // affect them equally and only a socket left open by create makes them differ.
      next = next_descriptor();
      second = creator.create(0, port);
      after = next_descriptor();
    });
    EXPECT_EQ(second, -1);
    EXPECT_EQ(printed.err, "bind(): " + errno_text(EADDRINUSE) + "\n");
    EXPECT_EQ(printed.out, "");
    EXPECT_EQ(after, next) << "the socket that could not be bound is still open";
    close(first);
  }
}

TEST(SockCreate, SocketFailurePrintsSocketError) {
  for (const Creator &creator : kCreators) {
    SCOPED_TRACE(creator.name);
    rlimit saved = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    int fd = 0;
    const Printed printed = capture([&] {
      // No descriptor left for the socket: it fails with EMFILE.
      rlimit none = saved;
      // The soft limit is one more than the highest descriptor allowed. If the next free one is 7,
      // a limit of 7 permits 0 to 6 and the socket call is refused. The hard limit stays as saved,
      // so the soft one can be raised again.
      none.rlim_cur = static_cast<rlim_t>(next_descriptor());
      setrlimit(RLIMIT_NOFILE, &none);
      fd = creator.create(kLoopback, 0);
      // Restored before the lambda ends, so that nothing after the create call runs short of
      // descriptors.
      setrlimit(RLIMIT_NOFILE, &saved);
    });
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(printed.err, "socket(): " + errno_text(EMFILE) + "\n");
    EXPECT_EQ(printed.out, "");
  }
}

TEST(SockOptions, BlockingModeReadsBackWithFcntl) {
  const int fd = sock_create_udp(0, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sock_non_block(fd), 0);
  EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(sock_block(fd), 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  // Repeated on a socket that already blocks: the call must succeed and change nothing, not toggle
  // the mode.
  EXPECT_EQ(sock_block(fd), 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  close(fd);
}

TEST(SockOptions, BroadcastIsSwitchedOn) {
  const int fd = sock_create_udp(0, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(option(fd, SOL_SOCKET, SO_BROADCAST), 0);
  EXPECT_EQ(sock_broad_cast(fd), 0);
  EXPECT_EQ(option(fd, SOL_SOCKET, SO_BROADCAST), 1);
  close(fd);
}

struct TtlCase {
  int ttl;
  int byte;
};
// 300 is 0x12C, whose low byte 0x2C is 44; 256 leaves 0, and -1 leaves 255.
constexpr TtlCase kTtlCases[] = {
    {300, 44},                                   // only the low byte is passed
    {1, 1},    {255, 255}, {256, 0}, {-1, 255},  // as an int, -1 would mean the default of 1
};

TEST(SockOptions, MulticastTtlIsTheLowByteOfTheValue) {
  const int fd = sock_create_udp(0, 0);
  ASSERT_GE(fd, 0);
  for (const TtlCase &c : kTtlCases) {
    SCOPED_TRACE(c.ttl);
    EXPECT_EQ(sock_mcast_ttl(fd, c.ttl), 0);
    // A one-byte buffer makes Linux return the TTL as a single byte, so no wider integer has to be
    // unpacked.
    unsigned char value = 0;
    socklen_t length = sizeof value;
    ASSERT_EQ(getsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &value, &length), 0);
    EXPECT_EQ(value, c.byte);
  }
  close(fd);
}

TEST(SockOptions, BadDescriptorsGiveResultsAndPrintNothing) {
  // An open file that is no socket reaches a different kernel error than -1 does, and the helpers
  // must report both the same way.
  const int not_socket = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(not_socket, 0);
  const uint32_t lo = htonl(kLoopback);
  const uint32_t group = ipv4("239.1.2.3");
  for (const int fd : {-1, not_socket}) {
    SCOPED_TRACE(fd);
    const Printed printed = capture([&] {
      if (fd < 0) {  // FIONBIO works on any open file
        EXPECT_EQ(sock_non_block(fd), -1);
        EXPECT_EQ(sock_block(fd), -1);
      }
      EXPECT_EQ(sock_broad_cast(fd), -1);
      // This getter signals failure with 0xFFFF, which is also port 65535, and the next one with
      // -1, which has the same bits as 255.255.255.255. Neither value alone proves an error.
      EXPECT_EQ(sock_port_get(fd), 0xFFFF);
      EXPECT_EQ(sock_addr_get(fd), -1);
      EXPECT_EQ(sock_mcast_group(fd, lo, group), -1);
      EXPECT_EQ(sock_mcast_leave_group(fd, lo, group), -1);
      EXPECT_EQ(sock_mcast_if(fd, lo), -1);
      EXPECT_EQ(sock_mcast_ttl(fd, 1), -1);
      EXPECT_EQ(sock_bind_to_device(fd, kArp, "lo"), -1);
    });
    EXPECT_EQ(printed.out + printed.err, "");
  }
  close(not_socket);
}

// Gives each test a UDP receiver on a fresh port. When the requirement is not met, SetUp returns
// early and the test body does not run, but TearDown still does, so receiver_ starts at -1 to mark
// that there is nothing to close.
class SockMulticast : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    VEXO_REQUIRE(veth_pair(&why) != nullptr,
                 "joins groups on lo, only in a namespace of our own: " + why);
    port_ = free_port(SOCK_DGRAM);
    receiver_ = sock_create_udp(0, port_);
    ASSERT_GE(receiver_, 0);
  }
  void TearDown() override {
    if (receiver_ >= 0) close(receiver_);
  }

  // The multicast helpers take addresses in network order, unlike the create functions, which take
  // host order.
  const uint32_t lo_ = htonl(kLoopback);
  const uint32_t group_ = ipv4("239.1.2.3");
  int port_ = 0;
  int receiver_ = -1;
};

TEST_F(SockMulticast, MembershipIsJoinedOnceAndLeftOnce) {
  EXPECT_EQ(sock_mcast_group(receiver_, group_, lo_), -1);  // the interface comes first
  ASSERT_EQ(sock_mcast_group(receiver_, lo_, group_), 0);
  EXPECT_EQ(sock_mcast_group(receiver_, lo_, group_), -1);  // already a member
  // The swapped arguments must leave the membership alone, or the correct call below would fail.
  EXPECT_EQ(sock_mcast_leave_group(receiver_, group_, lo_), -1);
  EXPECT_EQ(sock_mcast_leave_group(receiver_, lo_, group_), 0);
  EXPECT_EQ(sock_mcast_leave_group(receiver_, lo_, group_), -1);  // no longer a member
}

TEST_F(SockMulticast, GroupSentThroughLoReachesTheMember) {
  const int sender = sock_create_udp(0, 0);
  ASSERT_GE(sender, 0);
  // Sends multicast out through lo instead of the interface the routing table would choose. errno
  // is examined directly afterwards, before another call can overwrite it.
  const int chosen_if = sock_mcast_if(sender, lo_);
#if defined(__arm__)
  if (chosen_if == -1 && errno == ENOPROTOOPT) {
    close(sender);
    GTEST_SKIP() << "qemu-arm user mode does not emulate IP_MULTICAST_IF (Linux has it)";
  }
#endif
  ASSERT_EQ(chosen_if, 0);
  in_addr chosen = {};
  socklen_t length = sizeof chosen;
  ASSERT_EQ(getsockopt(sender, IPPROTO_IP, IP_MULTICAST_IF, &chosen, &length), 0);
  EXPECT_EQ(chosen.s_addr, lo_);
  ASSERT_EQ(sock_mcast_ttl(sender, 1), 0);
  // Joined before sending, since a datagram that arrives before the membership exists is not
  // delivered later.
  ASSERT_EQ(sock_mcast_group(receiver_, lo_, group_), 0);

  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port_));
  to.sin_addr.s_addr = group_;
  ASSERT_EQ(sendto(sender, "hello", 5, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to), 5);
  // Waiting at most ten seconds turns a lost datagram into a failure; a bare recv would block
  // forever.
  pollfd watch = {receiver_, POLLIN, 0};
  ASSERT_EQ(poll(&watch, 1, 10000), 1) << "the datagram to the group never arrived";
  // The zeroed buffer is larger than the five bytes expected, so the text stays terminated for the
  // string comparison.
  char got[16] = {};
  EXPECT_EQ(recv(receiver_, got, sizeof got, 0), 5);
  EXPECT_STREQ(got, "hello");
  EXPECT_EQ(sock_mcast_leave_group(receiver_, lo_, group_), 0);
  close(sender);
}

// Packet sockets need CAP_NET_RAW.
bool packet_sockets_open(std::string *why) {
  const int fd = socket(AF_PACKET, SOCK_RAW, htons(kArp));
  if (fd < 0) {
    *why = "cannot open packet sockets (needs CAP_NET_RAW): " + errno_text(errno);
    return false;
  }
  close(fd);
  return true;
}

TEST(SockRaw, BindsToTheNamedInterfaceAndProtocol) {
  std::string why;
  VEXO_REQUIRE(packet_sockets_open(&why), why);
  const int fd = sock_create_raw(kArp, "lo");
  ASSERT_GE(fd, 0);
  sockaddr_ll name = {};
  socklen_t length = sizeof name;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&name), &length), 0);
  EXPECT_EQ(name.sll_family, AF_PACKET);
  // The kernel keeps the protocol in network order, so it is compared with the converted value.
  EXPECT_EQ(name.sll_protocol, htons(kArp));
  EXPECT_EQ(name.sll_ifindex, static_cast<int>(if_nametoindex("lo")));

  // Bound again, to another protocol.
  EXPECT_EQ(sock_bind_to_device(fd, 0x0800, "lo"), 0);
  // getsockname overwrote length with the size it returned, so the full size is set again.
  length = sizeof name;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&name), &length), 0);
  EXPECT_EQ(name.sll_protocol, htons(0x0800));
  close(fd);
}

TEST(SockRaw, BadNamesAndSocketsFailQuietlyAndLeakNothing) {
  std::string why;
  VEXO_REQUIRE(packet_sockets_open(&why), why);
  // 2 + 38 makes 40 characters, more than the 16 bytes Linux allows for an interface name with its
  // terminator.
  const std::string too_long = "lo" + std::string(38, 'x');
  const char *const names[] = {nullptr, "", "no-such-if0", too_long.c_str()};
  const int udp = sock_create_udp(0, 0);
  ASSERT_GE(udp, 0);
  const Printed printed = capture([&] {
    const int next = next_descriptor();
    for (const char *name : names) {
      SCOPED_TRACE(name ? name : "NULL");
      EXPECT_EQ(sock_create_raw(kArp, name), -1);
      // The same next descriptor after each name shows that a failed create closed any socket it
      // had opened.
      EXPECT_EQ(next_descriptor(), next);
    }
    EXPECT_EQ(sock_bind_to_device(-1, kArp, "lo"), -1);
    EXPECT_EQ(sock_bind_to_device(udp, kArp, "lo"), -1);  // not a packet socket
  });
  EXPECT_EQ(printed.out + printed.err, "");
  close(udp);
}

}  // namespace
}  // namespace vexo::test
