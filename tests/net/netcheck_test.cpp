// Address checks: one table per function, addresses written as dotted quads so the
// network byte order is the one inet_pton gives.

#include <string>

#include <vexo/netcheck.h>

#include "net/netns.h"

namespace vexo::test {
namespace {

// Runs table rows through the library's address checks and compares each result with the exact
// value in the row. The tables climb from the class of one address, through usable addresses and
// masks, to an address with its mask and then a whole set of settings. Rows are independent, and a
// failed expectation does not stop the loop, so one run shows every wrong row, named by its trace.
struct ClassCase {
  const char *addr;
  int id;
};
constexpr ClassCase kClassCases[] = {
    {"10.1.2.3", 'A'},        {"0.0.0.0", 'A'},
    {"127.255.255.255", 'A'}, {"128.0.0.0", 'B'},
    {"172.16.0.1", 'B'},      {"191.255.255.255", 'B'},
    {"192.0.0.0", 'C'},       {"192.168.1.1", 'C'},
    {"223.255.255.255", 'C'}, {"224.0.0.1", 'D'},
    {"239.255.255.255", 'D'}, {"240.0.0.0", 'E'},
    {"250.0.0.1", 'E'},       {"255.255.255.255", 'E'},
    {"1.2.3.250", 'A'},  // only the first octet counts
};

TEST(IpNetworkId, ClassComesFromTheFirstOctet) {
  for (const ClassCase &c : kClassCases) {
    SCOPED_TRACE(c.addr);
    EXPECT_EQ(ip_network_id(ipv4(c.addr)), c.id);
  }
}

struct AddrCase {
  const char *addr;
  int usable;
  int multicast;
};
constexpr AddrCase kAddrCases[] = {
    {"0.1.2.3", 0, 0},
    {"127.0.0.1", 0, 0},
    {"240.0.0.1", 0, 0},
    {"255.255.255.255", 0, 0},
    {"1.0.0.0", 1, 0},
    {"126.255.255.255", 1, 0},
    {"128.0.0.1", 1, 0},
    {"10.0.0.0", 1, 0},   // a network's own address passes: only the
                          // first octet counts
    {"1.2.3.255", 1, 0},  // and so does a broadcast address
    {"223.255.255.255", 1, 0},
    {"224.0.0.1", 1, 1},
    {"239.255.255.255", 1, 1},
    {"223.0.0.1", 1, 0},
    {"1.2.3.224", 1, 0},  // 224 as the last octet is not multicast
};

TEST(ValidIpAddr, FirstOctetDecidesUsableAndMulticast) {
  for (const AddrCase &c : kAddrCases) {
    SCOPED_TRACE(c.addr);
    EXPECT_EQ(valid_ip_addr(ipv4(c.addr)), c.usable);
    EXPECT_EQ(is_multi_ip(ipv4(c.addr)), c.multicast);
  }
}

struct MaskCase {
  const char *mask;
  int valid;
};
constexpr MaskCase kMaskCases[] = {
    {"255.255.255.255", 1}, {"128.0.0.0", 1},     {"255.255.255.0", 1}, {"255.255.255.254", 1},
    {"255.255.128.0", 1},   {"255.0.0.0", 1},     {"0.0.0.0", 0},       {"255.0.255.0", 0},
    {"0.255.255.255", 0},   {"255.255.255.1", 0}, {"127.0.0.0", 0},     {"0.0.0.255", 0},
    {"254.255.255.255", 0},
};

TEST(ValidMask, OnlyOneRunOfOnesFromTheTop) {
  for (const MaskCase &c : kMaskCases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(valid_mask(ipv4(c.mask)), c.valid);
  }
}

struct PairCase {
  const char *addr;
  const char *mask;
  int valid;
};
constexpr PairCase kPairCases[] = {
    {"192.168.1.10", "255.255.255.0", 1},
    {"192.168.1.0", "255.255.255.0", 0},    // host part 0: the network itself
    {"192.168.1.255", "255.255.255.0", 0},  // broadcast
    {"255.255.255.7", "255.255.255.0", 0},  // not a usable address
    {"224.0.0.5", "255.255.255.0", 0},      // multicast
    {"10.0.0.1", "255.0.0.0", 1},
    {"10.255.255.254", "255.0.0.0", 1},
    {"192.168.1.1", "255.255.255.254", 0},
    {"192.168.1.2", "255.255.255.254", 0},
    {"192.168.1.1", "255.255.255.255", 0},
    {"192.168.1.2", "255.255.255.255", 0},
    {"10.1.2.3", "0.0.0.0", 0},  // network part 0
    {"223.255.255.1", "255.255.255.0", 1},
    {"128.0.0.1", "128.0.0.0", 0},  // network part equals the mask
    {"1.2.3.4", "255.0.255.0", 1},  // contiguity is not checked here
};

TEST(ValidIpMaskPair, RejectsAllZeroAndAllOneParts) {
  for (const PairCase &c : kPairCases) {
    SCOPED_TRACE(std::string(c.addr) + "/" + c.mask);
    EXPECT_EQ(valid_ip_mask_pair(ipv4(c.addr), ipv4(c.mask)), c.valid);
  }
}

// Here 0 means accepted and -1 refused, the reverse of the 1 and 0 of the checks above.
struct ParamCase {
  const char *what;
  unsigned mtu;
  const char *addr, *mask, *gateway;
  int result;
};
constexpr ParamCase kParamCases[] = {
    {"smallest MTU", 576, "192.168.1.10", "255.255.255.0", "192.168.1.1", 0},
    {"largest MTU", 1500, "192.168.1.10", "255.255.255.0", "192.168.1.1", 0},
    {"MTU too small", 575, "192.168.1.10", "255.255.255.0", "192.168.1.1", -1},
    {"MTU too large", 1501, "192.168.1.10", "255.255.255.0", "192.168.1.1", -1},
    {"no gateway", 1500, "192.168.1.10", "255.255.255.0", "0.0.0.0", 0},
    {"multicast gateway", 1500, "192.168.1.10", "255.255.255.0", "224.0.0.1", -1},
    {"loopback gateway", 1500, "192.168.1.10", "255.255.255.0", "127.0.0.1", -1},
    {"gateway in another network", 1500, "192.168.1.10", "255.255.255.0", "10.0.0.1", 0},
    {"gateway is the address", 1500, "192.168.1.10", "255.255.255.0", "192.168.1.10", 0},
    {"multicast address", 1500, "224.0.0.5", "255.255.255.0", "0.0.0.0", -1},
    {"unusable address", 1500, "0.1.2.3", "255.255.255.0", "0.0.0.0", -1},
    {"broken mask", 1500, "1.2.3.4", "255.0.255.0", "0.0.0.0", -1},
    {"zero mask", 1500, "1.2.3.4", "0.0.0.0", "0.0.0.0", -1},
    {"broadcast address", 1500, "192.168.1.255", "255.255.255.0", "0.0.0.0", -1},
};

TEST(CheckValidParam, EverySettingMustPass) {
  for (const ParamCase &c : kParamCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(check_valid_param(c.mtu, ipv4(c.addr), ipv4(c.mask), ipv4(c.gateway)), c.result);
  }
}

}  // namespace
}  // namespace vexo::test
