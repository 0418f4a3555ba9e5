// tests/net/netns.cpp: reading the namespaces in_netns.sh describes, entering the peer.

#include "net/netns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace vexo::test {
namespace {

// Collects the description of a veth pair from VEXO_NETNS_ environment variables once per process,
// then hands callers that shared pair or the reason there is none. ipv4 and parse_mac turn text
// they cannot parse into zeros, which read_pair treats like a missing variable. Entering a
// namespace is independent of the pair: it needs only a name under /run/netns.
std::string variable(const char *name) {
  const char *value = getenv(name);
  return value ? value : "";
}

VethPair read_pair(std::string *why) {
  VethPair pair;
  const std::string unavailable = variable("VEXO_NETNS_UNAVAILABLE");
  pair.local_ns = variable("VEXO_NETNS_LOCAL");
  pair.peer_ns = variable("VEXO_NETNS_PEER");
  pair.local_if = variable("VEXO_NETNS_LOCAL_IF");
  pair.peer_if = variable("VEXO_NETNS_PEER_IF");
  pair.down_if = variable("VEXO_NETNS_DOWN_IF");
  pair.local_ip = ipv4(variable("VEXO_NETNS_LOCAL_IP").c_str());
  pair.peer_ip = ipv4(variable("VEXO_NETNS_PEER_IP").c_str());
  pair.local_mac = parse_mac(variable("VEXO_NETNS_LOCAL_MAC"));
  pair.peer_mac = parse_mac(variable("VEXO_NETNS_PEER_MAC"));
  if (!unavailable.empty()) {
    *why = unavailable;
  } else if (pair.local_ns.empty() || pair.peer_ns.empty() || pair.local_ip == 0 ||
             pair.peer_ip == 0 || pair.peer_mac == Mac{} || pair.down_if.empty()) {
    *why = "no network namespaces: run this program through tests/net/in_netns.sh";
  }
  return pair;
}

}  // namespace

const VethPair *veth_pair(std::string *why) {
  static std::string reason;
  // Initialised once, even with several threads calling, so later changes to the environment go
  // unnoticed. reason has to be declared first because read_pair writes to it.
  static const VethPair pair = read_pair(&reason);
  *why = reason;
  return reason.empty() ? &pair : nullptr;
}

bool ci_run() { return variable("CI") == "true"; }

bool enter_namespace(const std::string &ns) {
  const std::string path = "/run/netns/" + ns;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Only the calling thread changes namespace, and it stays there after fd is closed.
  const bool entered = setns(fd, CLONE_NEWNET) == 0;
  close(fd);
  return entered;
}

std::string errno_text(int error) { return strerror(error); }

uint32_t ipv4(const char *dotted) {
  in_addr address = {};
  return inet_pton(AF_INET, dotted, &address) == 1 ? address.s_addr : 0;
}

Mac parse_mac(const std::string &text) {
  Mac mac = {};
  // The %x conversion writes a whole unsigned int, so the bytes cannot be scanned straight into
  // mac.
  unsigned int bytes[6] = {};
  if (sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &bytes[0], &bytes[1], &bytes[2], &bytes[3],
             &bytes[4], &bytes[5]) == 6) {
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<uint8_t>(bytes[i]);
  }
  return mac;
}

}  // namespace vexo::test
