// The Internet checksum: against a word-by-word model, odd lengths, long buffers, and the
// headers of real datagrams that the kernel checksummed itself.

#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include <vexo/bytes.h>

#include "support/prerequisite.h"

namespace {

using Bytes = std::vector<unsigned char>;

// 16-bit words in memory order into a sum that cannot overflow, folded once at the end.
uint16_t model_checksum(const unsigned char *data, size_t length) {
  uint64_t sum = 0;
  for (size_t i = 0; i < length; i += 2) {
    const unsigned char pair[2] = {data[i],
                                   i + 1 < length ? data[i + 1] : static_cast<unsigned char>(0)};
    uint16_t word;
    memcpy(&word, pair, 2);
    sum += word;
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

Bytes random_bytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto &byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

TEST(Checksum, AgreesWithTheWordModelAtEveryLengthAndAlignment) {
  const Bytes data = random_bytes(65536 + 64, 3);
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t length = 0; length <= 80; ++length) {
      ASSERT_EQ(checksum(data.data() + offset, length),
                model_checksum(data.data() + offset, length))
          << "offset " << offset << " length " << length;
    }
  }
  for (size_t length : {1500u, 1501u, 65535u, 65536u}) {
    EXPECT_EQ(checksum(data.data() + 1, length), model_checksum(data.data() + 1, length)) << length;
  }
}

TEST(Checksum, PadsAnOddLastByteWithZero) {
  Bytes data = random_bytes(41, 5);
  const uint16_t odd = checksum(data.data(), 41);
  data.push_back(0);
  EXPECT_EQ(odd, checksum(data.data(), 42));
  EXPECT_EQ(checksum(nullptr, 0), 0xFFFF);
  const unsigned char one = 0x12;
  const unsigned char word[2] = {0x12, 0x00};
  uint16_t value;
  memcpy(&value, word, 2);
  EXPECT_EQ(checksum(&one, 1), static_cast<uint16_t>(~value));
}

TEST(Checksum, LosesNoCarryOnLongBuffers) {
  // 96 Ki words of 0xFFFF sum past 2^32: a 32-bit sum would drop a carry and give 1.
  const Bytes ones(192 * 1024, 0xFF);
  EXPECT_EQ(checksum(ones.data(), ones.size()), 0);
  // Past the point where a vector lane must be emptied, with the largest and the smallest
  // words, and random ones.
  for (const Bytes &data : {Bytes(4 * 1024 * 1024 + 66, 0xFF), Bytes(4 * 1024 * 1024 + 66, 0x00),
                            random_bytes(4 * 1024 * 1024 + 66, 7)}) {
    EXPECT_EQ(checksum(data.data(), data.size()), model_checksum(data.data(), data.size()));
  }
}

// Sends datagrams over the loopback device of a network namespace of its own, whose MTU
// is small enough that long datagrams are fragmented: the kernel then computes their UDP
// checksum in full (no offload), and a raw socket gets each datagram reassembled, with
// the IPv4 header the kernel made for it.
std::vector<Bytes> kernel_datagrams(const std::vector<size_t> &payloads, std::string &missing) {
  std::vector<Bytes> packets;
  std::thread([&] {
    if (unshare(CLONE_NEWNET) != 0) {
      missing = std::string("a network namespace of our own: ") + strerror(errno);
      return;
    }
    const int control = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq lo = {};
    strcpy(lo.ifr_name, "lo");
    ASSERT_EQ(ioctl(control, SIOCGIFFLAGS, &lo), 0);
    lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
    ASSERT_EQ(ioctl(control, SIOCSIFFLAGS, &lo), 0);
    lo.ifr_mtu = 1500;
    ASSERT_EQ(ioctl(control, SIOCSIFMTU, &lo), 0);
    const int raw = socket(AF_INET, SOCK_RAW, IPPROTO_UDP);
    const int receiver = socket(AF_INET, SOCK_DGRAM, 0);
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(raw, 0);
    const timeval limit = {10, 0};  // a lost datagram fails the test instead of hanging it
    setsockopt(raw, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t to_size = sizeof to;
    ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
    getsockname(receiver, reinterpret_cast<sockaddr *>(&to), &to_size);
    for (size_t payload : payloads) {
      const Bytes data = random_bytes(payload, static_cast<unsigned>(payload));
      ASSERT_EQ(
          sendto(sender, data.data(), data.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to),
          static_cast<ssize_t>(data.size()));
      Bytes packet(70000);
      const ssize_t got = recv(raw, packet.data(), packet.size(), 0);
      ASSERT_GT(got, 0) << strerror(errno);
      packet.resize(static_cast<size_t>(got));
      packets.push_back(packet);
    }
    close(raw), close(receiver), close(sender), close(control);
  }).join();
  return packets;
}

// Whether checksum over the bytes is 0, and whether it reproduces the stored field.
void expect_filled_field(Bytes bytes, size_t field) {
  EXPECT_EQ(checksum(bytes.data(), bytes.size()), 0);
  uint16_t stored;
  memcpy(&stored, &bytes[field], 2);
  bytes[field] = bytes[field + 1] = 0;
  EXPECT_EQ(checksum(bytes.data(), bytes.size()), stored);
}

TEST(Checksum, MatchesTheKernelsIpv4AndUdpHeaders) {
  std::string missing;
  const std::vector<size_t> payloads = {1, 100, 2901, 4000};  // the last two are fragmented
  const std::vector<Bytes> packets = kernel_datagrams(payloads, missing);
  VEXO_REQUIRE(missing.empty(), missing + " (run as root)");
  ASSERT_EQ(packets.size(), payloads.size());
  for (size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(payloads[i]);
    const Bytes &packet = packets[i];
    const size_t header = (packet[0] & 0xF) * 4u;
    ASSERT_EQ(packet.size(), header + 8 + payloads[i]);
    expect_filled_field(Bytes(packet.begin(), packet.begin() + header), 10);
    if (payloads[i] < 1500) continue;  // unfragmented: the loopback leaves its UDP sum partial
    // Pseudo-header (source, destination, zero, protocol, UDP length), then the datagram.
    Bytes summed(packet.begin() + 12, packet.begin() + 20);
    const size_t udp_length = packet.size() - header;
    summed.push_back(0);
    summed.push_back(IPPROTO_UDP);
    summed.push_back(static_cast<unsigned char>(udp_length >> 8));
    summed.push_back(static_cast<unsigned char>(udp_length & 0xFF));
    summed.insert(summed.end(), packet.begin() + header, packet.end());
    expect_filled_field(summed, 12 + 6);
  }
}

}  // namespace
