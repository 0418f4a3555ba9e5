// vexo arping inside the namespaces of in_netns.sh: the kernel across the veth pair
// answers for its address, and nobody for any other.

#include <arpa/inet.h>
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli/vexo_tool.h"
#include "net/netns.h"

namespace vexo::test {
namespace {

std::string dotted(uint32_t address) {
  char text[INET_ADDRSTRLEN];
  in_addr in = {address};
  inet_ntop(AF_INET, &in, text, sizeof text);
  return text;
}

// As ip link shows it: lower case, colons.
std::string colon_lower(const Mac &mac) {
  char text[18];
  snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
           mac[4], mac[5]);
  return text;
}

class Arping : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    pair_ = veth_pair(&why);
    VEXO_REQUIRE(pair_ != nullptr, "arping runs only in namespaces of its own: " + why);
    const int fd = socket(PF_PACKET, SOCK_PACKET, htons(0x0806));
    VEXO_REQUIRE(fd >= 0, "cannot open a SOCK_PACKET socket: " + errno_text(errno));
    close(fd);
  }
  const VethPair *pair_ = nullptr;
};

TEST_F(Arping, PeerAddressIsInUseByThePeersMac) {
  const std::string peer = dotted(pair_->peer_ip);
  const ToolRun run = vexo({"arping", pair_->local_if, peer});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, peer + " is in use by " + colon_lower(pair_->peer_mac) + "\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(Arping, FreeAddressGetsNoReplyAndExitsOne) {
  const ToolRun run = vexo({"arping", "--timeout=100", pair_->local_if, "10.200.0.77"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "10.200.0.77: no reply within 100 ms, the address is free\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(Arping, InterfacesThatCannotBeProbedFailWithTheReason) {
  // The probe's link-layer address holds 13 characters of the name: a longer one would be
  // probed on whatever interface its first 13 characters name.
  const std::string longer = pair_->local_if + "-and-more";
  const std::pair<std::string, std::string> cases[] = {
      {"no-such-if0", "vexo arping: no-such-if0: No such device\n"},
      {"lo", "vexo arping: lo is not an Ethernet interface\n"},
      {longer,
       "vexo arping: " + longer + ": ARP probes reach interfaces of at most 13 characters\n"},
  };
  for (const auto &[interface, message] : cases) {
    SCOPED_TRACE(interface);
    const ToolRun run = vexo({"arping", interface, dotted(pair_->peer_ip), "--timeout", "100"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, message);
  }
}

// Nothing can be sent on a link that is down: that says nothing about the address, so it
// is neither "in use" (0) nor "free" (1).
TEST_F(Arping, ProbeThatCannotBeSentIsNeitherInUseNorFree) {
  const ToolRun run = vexo({"arping", "--timeout=100", pair_->down_if, dotted(pair_->peer_ip)});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "vexo arping: cannot send on " + pair_->down_if + ": Network is down\n");
}

}  // namespace
}  // namespace vexo::test
