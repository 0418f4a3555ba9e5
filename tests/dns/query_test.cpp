// Queries on the wire: what send_dns_query_packet and dns_query_async put in a datagram,
// as a peer on a loopback address receives it, and which names they refuse.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>

#include <string>

#include <vexo/dns.h>

#include "dns/peer.h"

namespace vexo::test {
namespace {

// Exercises the two ways of sending a query with no resolver running: each test hands a name to
// the library, then takes the datagram from a peer socket and compares it with bytes built by the
// tests' own encoder. The send functions are given an address but no port, so the peer has to hold
// port 53 of that address before anything is sent. Refusals are shown indirectly, by the next
// datagram in the queue and by the step between query IDs.
constexpr const char *kPeer = "127.0.0.5";

// Both sockets are member initialisers, so they exist before SetUp runs, and a failed assertion
// there keeps the test body from running. Each test gets a new pair, which means no datagram from
// an earlier test can be waiting in the peer's queue.
class QueryWire : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.ok());
    ASSERT_GE(fd, 0);
  }
  void TearDown() override { close(fd); }

  Peer peer{kPeer, 53};
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
};

// The length covers the encoded name plus 4 bytes of type and class. For "example.com" that is 11
// characters, 1 leading length byte, 1 closing zero and 4, making 17; dots cost nothing extra
// because each becomes a length byte. An empty host before a slash still gives 6, while an empty
// or null string gives 0.
TEST(QuestionLength, CountsTheHostPartOnly) {
  EXPECT_EQ(dns_query_field_length("example.com"), 17);
  EXPECT_EQ(dns_query_field_length("example.com/abc"), 17);
  EXPECT_EQ(dns_query_field_length("/abc"), 6);
  EXPECT_EQ(dns_query_field_length(""), 0);
  EXPECT_EQ(dns_query_field_length(nullptr), 0);
}

TEST_F(QueryWire, IsAStandardRecursiveAQuery) {
  ASSERT_EQ(send_dns_query_packet("example.com", peer.address(), fd), 0);
  Query q;
  ASSERT_TRUE(peer.receive(&q));
  // 12 header bytes and the 17 of the question.
  ASSERT_EQ(q.bytes.size(), 29u);
  // The ID in bytes 0 and 1 is left out because it changes from query to query. The leading 1 is
  // the recursion desired bit, and the next 1 is the low byte of the question count.
  const std::vector<uint8_t> flags_and_counts(q.bytes.begin() + 2, q.bytes.begin() + 12);
  EXPECT_EQ(flags_and_counts, (std::vector<uint8_t>{1, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
  const std::vector<uint8_t> question(q.bytes.begin() + 12, q.bytes.end());
  EXPECT_EQ(question, Packet().question("example.com").bytes);
}

TEST_F(QueryWire, NameEndsAtTheFirstSlash) {
  ASSERT_EQ(send_dns_query_packet("cam.example.org/index/x", peer.address(), fd), 0);
  Query q;
  ASSERT_TRUE(peer.receive(&q));
  EXPECT_EQ(q.name, "cam.example.org");
  EXPECT_EQ(q.bytes.size(),
            12u + static_cast<size_t>(dns_query_field_length("cam.example.org/index/x")));
}

TEST_F(QueryWire, LongestLabelsAndNameAreSent) {
  const std::string label63 = std::string(63, 'a') + ".test";
  // Three labels of 63, one of 62 and three dots: 189 + 62 + 3 = 254, one below the refused
  // length.
  const std::string name254 = std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                              std::string(63, 'd') + "." + std::string(62, 'e');
  ASSERT_EQ(name254.size(), 254u);
  for (const std::string &name : {label63, name254}) {
    ASSERT_EQ(send_dns_query_packet(name.c_str(), peer.address(), fd), 0);
    Query q;
    ASSERT_TRUE(peer.receive(&q));
    EXPECT_EQ(q.name, name);
    // The 18 is the 12-byte header, the first length byte, the closing zero, and 4 bytes of type
    // and class.
    EXPECT_EQ(q.bytes.size(), name.size() + 18);
  }
}

TEST_F(QueryWire, RefusesWhatItCannotSendAndTakesNoIdForIt) {
  const std::string label64 = std::string(64, 'a') + ".test";
  const std::string name255 = std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                              std::string(63, 'd') + "." + std::string(63, 'e');
  struct Refused {
    const char *what;
    const char *name;
    uint32_t server;
    int fd;
  };
  // Each row breaks one condition and keeps the other arguments usable, so a result of -1 can be
  // put down to that condition.
  const Refused refused[] = {
      {"no name", nullptr, peer.address(), fd},
      {"an empty name", "", peer.address(), fd},
      {"server 0", "one.test", 0, fd},
      {"descriptor -1", "one.test", peer.address(), -1},
      {"no host part", "/one.test", peer.address(), fd},
      {"an empty label", "one..test", peer.address(), fd},
      {"a leading dot", ".one.test", peer.address(), fd},
      {"a trailing dot", "one.test.", peer.address(), fd},
      {"a trailing dot before the path", "one.test./x", peer.address(), fd},
      {"a label of 64", label64.c_str(), peer.address(), fd},
      {"255 characters", name255.c_str(), peer.address(), fd},
  };
  ASSERT_EQ(send_dns_query_packet("before.test", peer.address(), fd), 0);
  for (const Refused &r : refused) {
    EXPECT_EQ(send_dns_query_packet(r.name, r.server, r.fd), -1) << r.what;
  }
  ASSERT_EQ(send_dns_query_packet("after.test", peer.address(), fd), 0);
  Query before, after;
  ASSERT_TRUE(peer.receive(&before));
  ASSERT_TRUE(peer.receive(&after));
  EXPECT_EQ(before.name, "before.test");
  EXPECT_EQ(after.name, "after.test");  // nothing was sent in between
  // IDs wrap at 60000, so 59999 is followed by 0. A step of exactly one shows that none of the
  // refused calls used up an ID.
  EXPECT_EQ(after.id, (before.id + 1) % 60000);
}

TEST_F(QueryWire, FailedSendStillTakesAnId) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  ASSERT_EQ(send_dns_query_packet("one.test", peer.address(), fd), 0);
  // The pipe end is an open descriptor, so the call gets past the argument checks and fails in the
  // send itself, after an ID was taken. That is why the two received IDs differ by 2.
  EXPECT_EQ(send_dns_query_packet("one.test", peer.address(), pipe_fds[1]), -1);  // no socket
  ASSERT_EQ(send_dns_query_packet("one.test", peer.address(), fd), 0);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  Query first, second;
  ASSERT_TRUE(peer.receive(&first));
  ASSERT_TRUE(peer.receive(&second));
  EXPECT_EQ(second.id, (first.id + 2) % 60000);
}

TEST_F(QueryWire, AsyncOpensANonBlockingSocketTheCallerOwns) {
  // A value the library would not store, so a change shows that the descriptor was written.
  int opened = -7;
  ASSERT_EQ(dns_query_async("one.test", peer.address(), &opened), 0);
  ASSERT_GT(opened, 0);
  EXPECT_TRUE(fcntl(opened, F_GETFL) & O_NONBLOCK);
  Query q;
  ASSERT_TRUE(peer.receive(&q));
  EXPECT_EQ(q.name, "one.test");
  peer.send_to(q, answer_to(q, {ip("127.1.0.1")}));  // the answer comes back to that socket
  char reply[512];
  pollfd p = {opened, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 20000), 1);
  EXPECT_GT(recv(opened, reply, sizeof reply, 0), 0);
  close(opened);

  int untouched = -7;
  EXPECT_EQ(dns_query_async(nullptr, peer.address(), &untouched), -1);
  EXPECT_EQ(dns_query_async("", peer.address(), &untouched), -1);
  EXPECT_EQ(dns_query_async("one.test", 0, &untouched), -1);
  EXPECT_EQ(dns_query_async("a..test", peer.address(), &untouched), -1);
  EXPECT_EQ(dns_query_async("one.test", peer.address(), nullptr), -1);
  // Refused calls must leave the output alone, or a caller could close a descriptor it never got.
  EXPECT_EQ(untouched, -7);
  EXPECT_TRUE(peer.drain().empty());
}

}  // namespace
}  // namespace vexo::test
