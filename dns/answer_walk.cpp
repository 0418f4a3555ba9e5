// dns/answer_walk.cpp: the two walks over an answer section.
//
// Both walks trust nothing in the datagram: ANCOUNT, the owner names and RDLENGTH only
// say where to look next, and every read is checked against the length received. A walk
// that runs off the end stops there with what it has found. The walks differ only in how
// they pass over an owner name: collecting all addresses knows every compression pointer
// (both top bits set), looking for the first one knows only a pointer whose first byte is
// exactly 0xC0 and otherwise scans to the next zero byte.

#include <string.h>

#include "dns/answer_walk.h"
#include "dns/wire_format.h"

namespace vexo::dns {
namespace {

constexpr size_t kFixedFields = 10;  // TYPE, CLASS, TTL, RDLENGTH
constexpr size_t kNowhere = static_cast<size_t>(-1);
constexpr uint16_t kTypeA = 1;

bool is_pointer(uint8_t byte) { return (byte & 0xC0) == 0xC0; }

// Where the fixed fields of a record whose owner name starts at pos begin, or kNowhere.
size_t after_name_any_pointer(const uint8_t *packet, size_t length, size_t pos) {
  for (size_t i = pos; i < length; ++i) {
    if (packet[i] == 0) return i + 1;
    if (is_pointer(packet[i])) return i + 2;
  }
  return kNowhere;
}

size_t after_name_c0_pointer(const uint8_t *packet, size_t length, size_t pos) {
  if (pos < length && packet[pos] == 0xC0) return pos + 2;
  const void *zero = pos < length ? memchr(packet + pos, 0, length - pos) : nullptr;
  return zero ? static_cast<size_t>(static_cast<const uint8_t *>(zero) - packet) + 1 : kNowhere;
}

struct Record {
  uint16_t type;
  size_t rdata;  // offset of RDATA
  size_t next;   // offset of the next record
};

// Reads the fixed fields at pos; false if they do not all lie within the datagram.
bool read_record(const uint8_t *packet, size_t length, size_t pos, Record *record) {
  if (pos == kNowhere || pos > length || length - pos < kFixedFields) return false;
  record->type = read_u16(packet + pos);
  record->rdata = pos + kFixedFields;
  record->next = record->rdata + read_u16(packet + pos + 8);
  return true;
}

bool read_address(const uint8_t *packet, size_t length, size_t at, uint32_t *address) {
  if (length - at < 4) return false;  // at <= length: the fixed fields ended there
  memcpy(address, packet + at, 4);
  return true;
}

// Where the answer section starts, or kNowhere if there is none to walk.
size_t answers_start(const uint8_t *packet, size_t length, int question_len) {
  if (packet == nullptr || question_len < 0 || length < kHeaderBytes) return kNowhere;
  if (read_u16(packet + 6) == 0) return kNowhere;
  return kHeaderBytes + static_cast<size_t>(question_len);
}

}  // namespace

int collect_addresses(const uint8_t *packet, size_t length, int question_len, uint32_t *out,
                      int max) {
  if (out == nullptr || max <= 0) return 0;
  size_t pos = answers_start(packet, length, question_len);
  if (pos == kNowhere) return 0;
  const uint16_t records = read_u16(packet + 6);
  int count = 0;
  for (uint16_t n = 0; n < records; ++n) {
    Record record;
    if (!read_record(packet, length, after_name_any_pointer(packet, length, pos), &record)) break;
    if (record.type == kTypeA) {
      if (!read_address(packet, length, record.rdata, &out[count])) break;
      if (++count == max) break;
    }
    pos = record.next;
  }
  return count;
}

uint32_t first_address(const uint8_t *packet, size_t length, int question_len) {
  size_t pos = answers_start(packet, length, question_len);
  if (pos == kNowhere) return 0;
  const uint16_t records = read_u16(packet + 6);
  for (uint16_t n = 0; n < records; ++n) {
    Record record;
    if (!read_record(packet, length, after_name_c0_pointer(packet, length, pos), &record)) break;
    if (record.type == kTypeA) {
      uint32_t address = 0;
      return read_address(packet, length, record.rdata, &address) ? address : 0;
    }
    pos = record.next;
  }
  return 0;
}

}  // namespace vexo::dns
