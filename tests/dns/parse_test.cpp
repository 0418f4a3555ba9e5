// Answers read by the exported parsers: which records count, how owner names are passed
// over, and that a hostile answer is never read past DNS_PACKET_MAX bytes.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <vexo/dns.h>

#include "dns/wire.h"

namespace vexo::test {
namespace {

// The question every answer here repeats: "a.test", 12 bytes.
constexpr int kQuestionLen = 12;

// The packet at the front of a receive buffer of exactly DNS_PACKET_MAX bytes, the rest 0.
std::unique_ptr<uint8_t[]> receive_buffer(const std::vector<uint8_t> &packet) {
  auto buffer = std::make_unique<uint8_t[]>(DNS_PACKET_MAX);
  std::copy(packet.begin(), packet.begin() + std::min<size_t>(packet.size(), DNS_PACKET_MAX),
            buffer.get());
  return buffer;
}

Packet answer(uint16_t ancount) {
  Packet p;
  p.header(7, 0x8180, 1, ancount).question("a.test");
  return p;
}

std::vector<uint32_t> all_addresses(const std::vector<uint8_t> &packet, int max = 16) {
  std::vector<uint32_t> out(static_cast<size_t>(max), 0);
  const auto buffer = receive_buffer(packet);
  const int n = get_muti_ip_addr_from_response_pkt(buffer.get(), kQuestionLen, out.data(), max);
  out.resize(static_cast<size_t>(std::max(n, 0)));
  return out;
}

uint32_t first(const std::vector<uint8_t> &packet) {
  return dns_query_ip(receive_buffer(packet).get(), kQuestionLen);
}

const std::vector<uint8_t> kPointer = {0xC0, 0x0C};

TEST(AnswerParse, CnameIsPassedOverByItsLength) {
  Packet target;
  target.name("target.test");
  Packet p = answer(3);
  p.record(kPointer, 5, target.bytes)
      .a_record({0xC0, 0x24}, ip("127.1.0.21"))
      .a_record({0xC0, 0x24}, ip("127.1.0.22"));
  EXPECT_EQ(all_addresses(p.bytes), (std::vector<uint32_t>{ip("127.1.0.21"), ip("127.1.0.22")}));
  EXPECT_EQ(first(p.bytes), ip("127.1.0.21"));
}

TEST(AnswerParse, StopsAtMax) {
  Packet p = answer(4);
  for (const char *a : {"127.0.1.1", "127.0.1.2", "127.0.1.3", "127.0.1.4"})
    p.a_record(kPointer, ip(a));
  EXPECT_EQ(all_addresses(p.bytes, 2), (std::vector<uint32_t>{ip("127.0.1.1"), ip("127.0.1.2")}));
  EXPECT_TRUE(all_addresses(p.bytes, 0).empty());
}

TEST(AnswerParse, OwnerNamesAreSkippedEachWalkItsOwnWay) {
  Packet labels = answer(1);
  labels.a_record(Packet().name("a.test").bytes, ip("127.0.2.1"));
  EXPECT_EQ(all_addresses(labels.bytes), std::vector<uint32_t>{ip("127.0.2.1")});
  EXPECT_EQ(first(labels.bytes), ip("127.0.2.1"));

  // A pointer C1 20: two bytes for the walk over all records; the first-address walk
  // knows only C0 and scans to the next zero byte (the high byte of TYPE), then finds no
  // A record where it lands.
  Packet far_pointer = answer(1);
  far_pointer.a_record({0xC1, 0x20}, ip("127.0.2.2"));
  EXPECT_EQ(all_addresses(far_pointer.bytes), std::vector<uint32_t>{ip("127.0.2.2")});
  EXPECT_EQ(first(far_pointer.bytes), 0u);

  // Labels that end in a pointer: the walk over all records stops at the pointer.
  Packet label_then_pointer = answer(1);
  label_then_pointer.a_record({3, 'w', 'w', 'w', 0xC0, 0x0C}, ip("127.0.2.3"));
  EXPECT_EQ(all_addresses(label_then_pointer.bytes), std::vector<uint32_t>{ip("127.0.2.3")});
}

TEST(AnswerParse, NoAnswerCountMeansNoAddress) {
  Packet p = answer(0);
  p.a_record(kPointer, ip("127.0.3.1"));
  EXPECT_TRUE(all_addresses(p.bytes).empty());
  EXPECT_EQ(first(p.bytes), 0u);
}

TEST(AnswerParse, RefusesMissingBuffersAndNegativeLengths) {
  Packet p = answer(1);
  p.a_record(kPointer, ip("127.0.3.2"));
  const auto buffer = receive_buffer(p.bytes);
  uint32_t out[8];
  EXPECT_EQ(get_muti_ip_addr_from_response_pkt(nullptr, kQuestionLen, out, 8), 0);
  EXPECT_EQ(get_muti_ip_addr_from_response_pkt(buffer.get(), kQuestionLen, nullptr, 8), 0);
  EXPECT_EQ(get_muti_ip_addr_from_response_pkt(buffer.get(), -1, out, 8), 0);
  EXPECT_EQ(dns_query_ip(nullptr, kQuestionLen), 0u);
  EXPECT_EQ(dns_query_ip(buffer.get(), -13), 0u);
  EXPECT_EQ(dns_query_ip(buffer.get(), 100000), 0u);
}

// Records of 16 bytes from byte 12 to the end of the buffer, claiming 65535 of them: 93
// fit whole, and the 94th ends after its fixed fields, without its address.
TEST(AnswerParse, NeverReadsPastTheReceiveBuffer) {
  Packet p;
  p.header(7, 0x8180, 0, 0xFFFF);
  while (p.bytes.size() + 16 <= DNS_PACKET_MAX) p.a_record(kPointer, ip("127.0.4.1"));
  p.raw({0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4});
  ASSERT_EQ(p.bytes.size(), static_cast<size_t>(DNS_PACKET_MAX));
  std::vector<uint32_t> out(200);
  const auto buffer = receive_buffer(p.bytes);
  EXPECT_EQ(get_muti_ip_addr_from_response_pkt(buffer.get(), 0, out.data(), 200), 93);
  EXPECT_EQ(dns_query_ip(buffer.get(), 0), ip("127.0.4.1"));

  // A name that never ends: both walks scan to the end of the buffer and stop.
  std::vector<uint8_t> endless(DNS_PACKET_MAX, 0x3F);
  endless[6] = 0xFF;
  endless[7] = 0xFF;
  EXPECT_EQ(get_muti_ip_addr_from_response_pkt(receive_buffer(endless).get(), 0, out.data(), 200),
            0);
  EXPECT_EQ(dns_query_ip(receive_buffer(endless).get(), 0), 0u);
}

}  // namespace
}  // namespace vexo::test
