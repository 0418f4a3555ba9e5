// ARP probe against the kernel's own replies across a veth pair, and against a crafted
// peer: a packet socket in the peer namespace that reads the request and writes frames.
// Waits run on a frozen clock that follows each poll's time-out, so the time loop is
// checked pass by pass without any timed assertion.

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <climits>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <vexo/arp.h>
#include <vexo/sock.h>

#include "net/capture.h"
#include "net/netns.h"
#include "support/poll_seam.h"
#include "support/seams.h"
#include "support/sendto_seam.h"

namespace vexo::test {
namespace {

constexpr int kArp = 0x0806;
constexpr int64_t kFrozenStart = int64_t{1} << 40;
constexpr int kLongLimit = 5000;  // never reached when a reply comes
const Mac kUntouched = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};

using Bytes = std::vector<uint8_t>;

bool packet_socket_opens(std::string *why) {
  const int fd = socket(PF_PACKET, SOCK_PACKET, htons(kArp));
  if (fd >= 0) {
    close(fd);
    return true;
  }
  *why = "cannot open a SOCK_PACKET socket: " + errno_text(errno);
#if defined(__arm__)
  *why += " (qemu-arm user mode may not emulate packet sockets)";
#endif
  return false;
}

class ArpProbe : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    pair_ = veth_pair(&why);
    VEXO_REQUIRE(pair_ != nullptr, "the ARP probe runs only in namespaces of its own: " + why);
    VEXO_REQUIRE(packet_socket_opens(&why), why);
    poll_reset();
  }
  void TearDown() override {
    poll_reset();
    thaw_monotonic();
  }

  // From here on the clock stands still except that each poll that times out moves it on
  // by exactly its time-out.
  static void virtual_time() {
    freeze_monotonic_us(kFrozenStart);
    poll_follow_frozen_clock(true);
  }

  int getmac(uint32_t target, const Mac *known, Mac *out, int limit, uint32_t sender_ip) {
    return arpping_getmac(target, known ? known->data() : nullptr, out ? out->data() : nullptr,
                          sender_ip, pair_->local_mac.data(), pair_->local_if.c_str(), limit);
  }

  const VethPair *pair_ = nullptr;
  const uint32_t free_ip_ = ipv4("10.200.0.77");  // nobody holds it
};

TEST_F(ArpProbe, PeerAddressIsInUseAndItsMacAsIpLinkShowsIt) {
  for (const uint32_t sender_ip : {pair_->local_ip, 0u}) {
    SCOPED_TRACE(sender_ip == 0 ? "sender address 0" : "sender address set");
    Mac mac = kUntouched;
    const Printed printed = capture([&] {
      EXPECT_EQ(arpping(pair_->peer_ip, nullptr, sender_ip, pair_->local_mac.data(),
                        pair_->local_if.c_str(), kLongLimit),
                0);
      EXPECT_EQ(getmac(pair_->peer_ip, nullptr, &mac, kLongLimit, sender_ip), 0);
    });
    EXPECT_EQ(mac, pair_->peer_mac);
    EXPECT_EQ(printed.out + printed.err, "");
  }
}

TEST_F(ArpProbe, ReplyFromTheKnownMacIsNoConflictYetFillsTheMac) {
  Mac mac = kUntouched;
  EXPECT_EQ(getmac(pair_->peer_ip, &pair_->peer_mac, &mac, kLongLimit, pair_->local_ip), 1);
  EXPECT_EQ(mac, pair_->peer_mac);
  // It ended on the reply, not by waiting out the limit.
  const std::vector<PollCall> calls = poll_calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().result, 1);
  EXPECT_EQ(arpping(pair_->peer_ip, pair_->peer_mac.data(), pair_->local_ip,
                    pair_->local_mac.data(), pair_->local_if.c_str(), kLongLimit),
            1);

  const Mac other = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  EXPECT_EQ(getmac(pair_->peer_ip, &other, &mac, kLongLimit, pair_->local_ip), 0);
}

TEST_F(ArpProbe, FreeAddressGivesOneAfterTheWholeLimit) {
  virtual_time();
  Mac mac = kUntouched;
  EXPECT_EQ(getmac(free_ip_, nullptr, &mac, 120, pair_->local_ip), 1);
  EXPECT_EQ(mac, kUntouched);
  // One wait of the whole limit; then 120 - 1 - 120 < 0 ends it.
  EXPECT_EQ(poll_calls(), (std::vector<PollCall>{{120, 0}}));
}

TEST_F(ArpProbe, ZeroOrNegativeLimitPollsOnceWithoutWaiting) {
  for (const int limit : {0, -1, -1000, INT_MIN}) {
    SCOPED_TRACE(limit);
    poll_reset();
    Mac mac = kUntouched;
    EXPECT_EQ(getmac(free_ip_, nullptr, &mac, limit, pair_->local_ip), 1);
    EXPECT_EQ(mac, kUntouched);
    EXPECT_EQ(poll_calls(), (std::vector<PollCall>{{0, 0}}));
  }
}

TEST_F(ArpProbe, InterfaceNameIsCutToThirteenCharacters) {
  ASSERT_EQ(pair_->local_if.size(), 13u);
  const std::string longer = pair_->local_if + "-and-more";
  EXPECT_EQ(arpping(pair_->peer_ip, nullptr, pair_->local_ip, pair_->local_mac.data(),
                    longer.c_str(), kLongLimit),
            0);
  // A 16-byte address, all zero but the first 13 characters of the name.
  Bytes expected(16, 0);
  memcpy(&expected[2], longer.data(), 13);
  EXPECT_EQ(last_sendto_address(), expected);
}

// A probe that could not go out says nothing about the address: never 1 ("free").
TEST_F(ArpProbe, ProbesThatCannotBeSentFailWithTheReasonQuietly) {
  struct Case {
    const char *what;
    const char *interface;  // nullptr: the interface is NULL
    bool sender_mac;
    int error;
  };
  const Case cases[] = {
      {"the link is down", pair_->down_if.c_str(), true, ENETDOWN},
      {"no such interface", "no-such-if0", true, ENODEV},
      {"no interface", nullptr, true, EINVAL},
      {"no sender MAC", pair_->local_if.c_str(), false, EINVAL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    poll_reset();
    int next = 0, after = 0, result[2] = {}, error[2] = {};
    Mac mac = kUntouched;
    const Printed printed = capture([&] {
      next = next_descriptor();
      const uint8_t *sender_mac = c.sender_mac ? pair_->local_mac.data() : nullptr;
      errno = 0;
      result[0] =
          arpping(pair_->peer_ip, nullptr, pair_->local_ip, sender_mac, c.interface, kLongLimit);
      error[0] = errno;
      errno = 0;
      result[1] = arpping_getmac(pair_->peer_ip, nullptr, mac.data(), pair_->local_ip, sender_mac,
                                 c.interface, kLongLimit);
      error[1] = errno;
      after = next_descriptor();
    });
    EXPECT_EQ(result[0], -1);
    EXPECT_EQ(result[1], -1);
    EXPECT_EQ(errno_text(error[0]), errno_text(c.error));
    EXPECT_EQ(errno_text(error[1]), errno_text(c.error));
    EXPECT_EQ(mac, kUntouched);
    EXPECT_EQ(printed.out + printed.err, "");
    EXPECT_TRUE(poll_calls().empty()) << "nothing was sent, so nothing is awaited";
    EXPECT_EQ(after, next) << "the socket is closed";
  }
}

struct PollFailureCase {
  const char *what;
  int limit;
  int failures;
  int error;
  std::vector<PollCall> calls;
  int result;  // -1 when the wait broke: then errno is error
};

// errno as the probe left it; a close that changes errno must not hide the poll's.
int g_closes_clobber = 0;
void clobber_errno(int) {
  if (g_closes_clobber) errno = EIO;
}

TEST_F(ArpProbe, InterruptedPollsRetryWithOneMillisecondLessAndBrokenOnesFail) {
  const PollFailureCase cases[] = {
      {"EINTR", 3, 2, EINTR, {{3, -1}, {2, -1}, {1, 0}, {1, 0}}, 1},
      {"ENOMEM", 3, 1, ENOMEM, {{3, -1}, {2, 0}, {0, 0}}, 1},
      {"EINTR at a zero limit", 0, 1, EINTR, {{0, -1}, {0, 0}}, 1},
      {"EBADF ends the wait", 3, 1, EBADF, {{3, -1}}, -1},
      {"EINVAL ends the wait", 3, 1, EINVAL, {{3, -1}}, -1},
  };
  before_close(clobber_errno);
  g_closes_clobber = 1;
  for (const PollFailureCase &c : cases) {
    SCOPED_TRACE(c.what);
    poll_reset();
    virtual_time();
    poll_fail_next(c.failures, c.error);
    errno = 0;
    EXPECT_EQ(getmac(free_ip_, nullptr, nullptr, c.limit, pair_->local_ip), c.result);
    const int error = errno;
    if (c.result < 0) {
      EXPECT_EQ(errno_text(error), errno_text(c.error));
    }
    EXPECT_EQ(poll_calls(), c.calls);
  }
  g_closes_clobber = 0;
  before_close(nullptr);
}

TEST_F(ArpProbe, ParallelProbesAreIndependent) {
  Mac first = kUntouched, second = kUntouched;
  std::thread other([&] { EXPECT_EQ(getmac(pair_->peer_ip, nullptr, &second, kLongLimit, 0), 0); });
  EXPECT_EQ(getmac(pair_->peer_ip, nullptr, &first, kLongLimit, 0), 0);
  other.join();
  EXPECT_EQ(first, pair_->peer_mac);
  EXPECT_EQ(second, pair_->peer_mac);
}

// --- A crafted peer -------------------------------------------------------------------

void put(Bytes &frame, size_t at, const void *data, size_t size) { memcpy(&frame[at], data, size); }
void put16(Bytes &frame, size_t at, int value) {
  frame[at] = static_cast<uint8_t>(value >> 8);
  frame[at + 1] = static_cast<uint8_t>(value);
}

// An ARP frame of the given operation, from sender_mac/sender_ip to target_mac/target_ip,
// cut (or padded with zeros) to length.
Bytes arp_frame(const Mac &destination, int operation, const Mac &sender_mac, uint32_t sender_ip,
                const Mac &target_mac, uint32_t target_ip, size_t length) {
  Bytes frame(60, 0);
  put(frame, 0, destination.data(), 6);
  put(frame, 6, sender_mac.data(), 6);
  put16(frame, 12, kArp);
  put16(frame, 14, 1);
  put16(frame, 16, 0x0800);
  frame[18] = 6;
  frame[19] = 4;
  put16(frame, 20, operation);
  put(frame, 22, sender_mac.data(), 6);
  put(frame, 28, &sender_ip, 4);
  put(frame, 32, target_mac.data(), 6);
  put(frame, 38, &target_ip, 4);
  frame.resize(length);
  return frame;
}

const Mac kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Mac kNoMac = {};

// A packet socket on the peer's end of the link: waits for the probe's request for
// target, keeps it, then writes the frames. It never polls, so the poll record holds the
// probe's calls only.
class CraftedPeer {
 public:
  CraftedPeer(const VethPair &pair, uint32_t target, std::vector<Bytes> frames)
      : thread_([this, &pair, target, frames] { run(pair, target, frames); }) {}
  ~CraftedPeer() { finish(); }

  // True once the peer listens; false if it could not.
  bool ready() { return ready_.get_future().get(); }
  // The request as it arrived, once the peer has finished.
  Bytes request() {
    finish();
    return request_;
  }

 private:
  void finish() {
    if (thread_.joinable()) thread_.join();
  }

  void run(const VethPair &pair, uint32_t target, const std::vector<Bytes> &frames) {
    const int fd = enter_namespace(pair.peer_ns) ? sock_create_raw(kArp, pair.peer_if.c_str()) : -1;
    ready_.set_value(fd >= 0);
    if (fd < 0) return;
    const timeval patience = {20, 0};  // the probe never asked: give up
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    for (;;) {
      Bytes frame(100);
      const ssize_t length = recv(fd, frame.data(), frame.size(), 0);
      if (length < 0) break;
      if (length < 42) continue;
      frame.resize(static_cast<size_t>(length));
      if (frame[20] == 0 && frame[21] == 1 && memcmp(&frame[38], &target, 4) == 0) {
        request_ = frame;
        for (const Bytes &reply : frames) send(fd, reply.data(), reply.size(), 0);
        break;
      }
    }
    close(fd);
  }

  std::promise<bool> ready_;
  Bytes request_;
  std::thread thread_;  // last: it starts once the members it uses exist
};

struct CraftedCase {
  const char *what;
  int limit;
  bool known;           // the last good frame's MAC is passed as known_mac
  bool ends_with_good;  // after the three ignored frames, one good reply
  int result;
  std::vector<PollCall> calls;
};

TEST_F(ArpProbe, IgnoresOtherSendersRequestsAndShortFrames) {
  const uint32_t target = free_ip_;
  const Mac ignored1 = {0x02, 0, 0, 0, 0, 0xA1}, ignored2 = {0x02, 0, 0, 0, 0, 0xA2},
            ignored3 = {0x02, 0, 0, 0, 0, 0xA3}, good = {0x02, 0, 0, 0, 0, 0xA4};
  const Mac &to = pair_->local_mac;
  const uint32_t to_ip = pair_->local_ip;
  const std::vector<Bytes> ignored = {
      arp_frame(to, 2, ignored1, ipv4("10.200.0.99"), to, to_ip, 42),  // another sender
      // A request, aimed at nobody so that no kernel answers it.
      arp_frame(kBroadcast, 1, ignored2, target, kNoMac, ipv4("10.200.0.200"), 42),
      arp_frame(to, 2, ignored3, target, to, to_ip, 41),  // one byte short
  };
  const CraftedCase cases[] = {
      {"then a good reply",
       kLongLimit,
       false,
       true,
       0,
       {{5000, 1}, {4999, 1}, {4998, 1}, {4997, 1}}},
      {"then a good reply from the known MAC",
       kLongLimit,
       true,
       true,
       1,
       {{5000, 1}, {4999, 1}, {4998, 1}, {4997, 1}}},
      {"then silence until the limit",
       300,
       false,
       false,
       1,
       {{300, 1}, {299, 1}, {298, 1}, {297, 0}}},
  };
  for (const CraftedCase &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Bytes> frames = ignored;
    if (c.ends_with_good) frames.push_back(arp_frame(to, 2, good, target, to, to_ip, 42));
    CraftedPeer peer(*pair_, target, frames);
    ASSERT_TRUE(peer.ready()) << "the crafted peer could not open its socket in " << pair_->peer_ns;
    poll_reset();
    virtual_time();
    Mac mac = kUntouched;
    EXPECT_EQ(getmac(target, c.known ? &good : nullptr, &mac, c.limit, pair_->local_ip), c.result);
    EXPECT_EQ(mac, c.ends_with_good ? good : kUntouched);
    EXPECT_EQ(poll_calls(), c.calls);
    thaw_monotonic();

    const Bytes expected_request =
        arp_frame(kBroadcast, 1, pair_->local_mac, pair_->local_ip, kNoMac, target, 60);
    EXPECT_EQ(peer.request(), expected_request) << "the request is not the 60-byte frame";
  }
}

}  // namespace
}  // namespace vexo::test
