// dns/query.cpp: building and sending A queries, and the process-wide query ID.
//
// A query is the header (dns/wire_format.h) and one question: the name as length-prefixed
// labels, a closing zero, type A and class IN. The name ends at its NUL or its first '/',
// and a name the wire cannot carry (no host part, over 254 characters, an empty label, a
// label over 63, a trailing dot) is refused before anything is built, so the question
// always fits its buffer and every length byte means what it says.
//
// The ID counter is one atomic word advanced by compare-and-swap: any thread may send,
// and no two queries in a row of the process carry the same ID.
//
// No lock: everything but the counter lives on the caller's stack.

#include <netinet/in.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include <vexo/dns.h>

#include "core/descriptor.h"
#include "dns/query.h"
#include "dns/wire_format.h"

namespace vexo::dns {
namespace {

constexpr int kQuestionMax = 260;  // the longest name, 254 characters, needs all of it
constexpr int kNameMax = kQuestionMax - 6;
constexpr int kLabelMax = 63;
constexpr uint16_t kIdModulus = 60000;

std::atomic<uint16_t> g_query_id{2};

uint16_t next_query_id() {
  uint16_t current = g_query_id.load(std::memory_order_relaxed);
  uint16_t next;
  do {
    next = static_cast<uint16_t>((current + 1) % kIdModulus);
  } while (!g_query_id.compare_exchange_weak(current, next, std::memory_order_relaxed));
  return next;
}

// Characters of the host part: up to the NUL or the first '/'.
int host_length(const char *name) { return static_cast<int>(strcspn(name, "/")); }

// Writes the question for the first n characters of name into question and returns its
// length, or -1 if those characters do not form a name the wire can carry.
int build_question(const char *name, int n, std::array<uint8_t, kQuestionMax> &question) {
  if (n == 0 || n > kNameMax) return -1;
  int length_at = 0;  // where the length byte of the current label goes
  for (int i = 0; i <= n; ++i) {
    if (i < n && name[i] != '.') {
      question[i + 1] = static_cast<uint8_t>(name[i]);
      continue;
    }
    const int label = i - length_at;
    if (label == 0 || label > kLabelMax) return -1;  // also a trailing dot
    question[length_at] = static_cast<uint8_t>(label);
    length_at = i + 1;
  }
  question[n + 1] = 0;  // the root label
  question[n + 2] = 0;
  question[n + 3] = 1;  // type A
  question[n + 4] = 0;
  question[n + 5] = 1;  // class IN
  return n + 6;
}

}  // namespace

int send_query(const char *name, uint32_t server, int fd, uint16_t *id) {
  if (name == nullptr || server == 0 || name[0] == '\0' || fd < 0) return -1;
  std::array<uint8_t, kQuestionMax> question;
  const int question_len = build_question(name, host_length(name), question);
  if (question_len < 0) return -1;

  const uint16_t query_id = next_query_id();
  std::array<uint8_t, kHeaderBytes + kQuestionMax> message = {};
  write_u16(message.data(), query_id);
  message[2] = 0x01;  // RD
  message[5] = 1;     // QDCOUNT
  memcpy(message.data() + kHeaderBytes, question.data(), static_cast<size_t>(question_len));

  sockaddr_in destination;
  memset(&destination, 0, sizeof destination);
  destination.sin_family = AF_INET;
  destination.sin_port = htons(kServerPort);
  destination.sin_addr.s_addr = server;
  if (sendto(fd, message.data(), kHeaderBytes + static_cast<size_t>(question_len), 0,
             reinterpret_cast<const sockaddr *>(&destination), sizeof destination) == -1) {
    return -1;
  }
  if (id != nullptr) *id = query_id;
  return 0;
}

int open_and_send_query(const char *name, uint32_t server, int *fd_out, uint16_t *id) {
  if (name == nullptr || name[0] == '\0' || server == 0 || fd_out == nullptr) return -1;
  const int fd = core::off_descriptor_zero(socket(AF_INET, SOCK_DGRAM, 0));
  if (fd < 0) return -1;
  int on = 1;
  (void)ioctl(fd, FIONBIO, &on);
  if (send_query(name, server, fd, id) != 0) {
    close(fd);
    return -1;
  }
  *fd_out = fd;
  return 0;
}

}  // namespace vexo::dns

extern "C" VEXO_API int send_dns_query_packet(const char *name, uint32_t server, int fd) {
  return vexo::dns::send_query(name, server, fd, nullptr);
}

extern "C" VEXO_API int dns_query_async(const char *name, uint32_t server, int *fd_out) {
  return vexo::dns::open_and_send_query(name, server, fd_out, nullptr);
}

extern "C" VEXO_API int dns_query_field_length(const char *name) {
  if (name == nullptr || name[0] == '\0') return 0;
  return vexo::dns::host_length(name) + 6;
}
