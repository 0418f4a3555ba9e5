// tests/dns/wire.h: DNS messages as the tests' own peers write and read them.
//
// Written from the message format directly, not with the library, so that a fault in the
// library's encoder or parser cannot hide behind the same fault in the test.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace vexo::test {

inline uint32_t ip(const char *text) { return inet_addr(text); }

// Bytes of a message, appended field by field.
class Packet {
 public:
  Packet &u8(uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
  Packet &u16(uint16_t v) { return u8(static_cast<uint8_t>(v >> 8)).u8(static_cast<uint8_t>(v)); }
  Packet &u32(uint32_t v) {
    return u16(static_cast<uint16_t>(v >> 16)).u16(static_cast<uint16_t>(v));
  }
  Packet &raw(const std::vector<uint8_t> &more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
  Packet &addr(uint32_t network_order) {
    const auto *b = reinterpret_cast<const uint8_t *>(&network_order);
    return u8(b[0]).u8(b[1]).u8(b[2]).u8(b[3]);
  }
  // A name as labels and the closing zero.
  Packet &name(const std::string &dotted) {
    size_t start = 0;
    while (start < dotted.size()) {
      size_t dot = dotted.find('.', start);
      if (dot == std::string::npos) dot = dotted.size();
      u8(static_cast<uint8_t>(dot - start));
      for (size_t i = start; i < dot; ++i) u8(static_cast<uint8_t>(dotted[i]));
      start = dot + 1;
    }
    return u8(0);
  }
  Packet &header(uint16_t id, uint16_t flags, uint16_t qdcount, uint16_t ancount) {
    return u16(id).u16(flags).u16(qdcount).u16(ancount).u16(0).u16(0);
  }
  Packet &question(const std::string &dotted) { return name(dotted).u16(1).u16(1); }
  // A record whose owner is the given bytes (labels or a pointer), class IN, TTL 60.
  Packet &record(const std::vector<uint8_t> &owner, uint16_t type,
                 const std::vector<uint8_t> &rdata) {
    raw(owner).u16(type).u16(1).u32(60).u16(static_cast<uint16_t>(rdata.size()));
    return raw(rdata);
  }
  Packet &a_record(const std::vector<uint8_t> &owner, uint32_t address) {
    const auto *b = reinterpret_cast<const uint8_t *>(&address);
    return record(owner, 1, {b[0], b[1], b[2], b[3]});
  }

  std::vector<uint8_t> bytes;
};

// A query as a peer received it.
struct Query {
  uint16_t id = 0;
  std::string name;  // dotted, as decoded from the labels
  sockaddr_in from = {};
  std::vector<uint8_t> bytes;
};

// Decodes the header ID and the question name of a received query; false if malformed.
inline bool parse_query(const std::vector<uint8_t> &bytes, Query *query) {
  if (bytes.size() < 12 + 5) return false;
  query->id = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
  query->name.clear();
  size_t pos = 12;
  while (pos < bytes.size() && bytes[pos] != 0) {
    const size_t label = bytes[pos];
    if (pos + 1 + label > bytes.size()) return false;
    if (!query->name.empty()) query->name += '.';
    query->name.append(reinterpret_cast<const char *>(&bytes[pos + 1]), label);
    pos += 1 + label;
  }
  query->bytes = bytes;
  return pos < bytes.size();
}

// The answer to query: its header with the given flags, its question, and one A record
// per address with the owner pointer C0 0C.
inline std::vector<uint8_t> answer_to(const Query &query, const std::vector<uint32_t> &addrs,
                                      uint16_t flags = 0x8180, uint16_t id_xor = 0) {
  Packet p;
  p.header(static_cast<uint16_t>(query.id ^ id_xor), flags, 1, static_cast<uint16_t>(addrs.size()));
  p.question(query.name);
  for (uint32_t a : addrs) p.a_record({0xC0, 0x0C}, a);
  return p.bytes;
}

}  // namespace vexo::test
