// tests/net/netns.h: the namespaces in_netns.sh made for this run, and prerequisites.
//
// The test program runs in the "local" namespace; a thread may step into the "peer"
// namespace (enter_namespace) to act as another host on the veth link. A missing
// prerequisite skips the test with its reason, or fails it when CI=true.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace vexo::test {

using Mac = std::array<uint8_t, 6>;

struct VethPair {
  std::string local_ns, peer_ns;
  std::string local_if, peer_if;
  std::string down_if;                 // a local interface that is down
  uint32_t local_ip = 0, peer_ip = 0;  // network order
  Mac local_mac = {}, peer_mac = {};   // as ip link shows them
};

// The pair of this run, or nullptr with the reason in *why.
const VethPair *veth_pair(std::string *why);

bool ci_run();

// Skips the test with the reason, or fails it in a CI run.
#define VEXO_REQUIRE(condition, reason)               \
  do {                                                \
    if (!(condition)) {                               \
      if (::vexo::test::ci_run()) FAIL() << (reason); \
      GTEST_SKIP() << (reason);                       \
    }                                                 \
  } while (0)

// Moves the calling thread into the namespace named ns; false if it cannot.
bool enter_namespace(const std::string &ns);

std::string errno_text(int error);
uint32_t ipv4(const char *dotted);  // network order
Mac parse_mac(const std::string &text);

}  // namespace vexo::test
