// vexo resolve against dnsmasq servers on loopback addresses, inside a network namespace
// that has only lo (netns_run.sh). Every server the resolver asks answers: the one named
// with --server and both fallback resolvers of this build, so no run waits for a time-out.

#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "cli/tool.h"
#include "dns/dnsmasq.h"
#include "support/prerequisite.h"

namespace vexo::test {
namespace {

// The suite starts three dnsmasq servers with the same records, one on each address the resolver
// may ask, and keeps them for all its tests. If one does not start, its reason stays in error_,
// which SetUp looks at before each test. The tests run the tool through resolve() and judge the
// finished run by its status, its output and what it left on disk.
const std::vector<std::string> kRecords = {
    "host-record=one.test,127.1.0.1",
    "host-record=three.test,127.1.0.11",
    "host-record=three.test,127.1.0.12",
    "host-record=three.test,127.1.0.13",
};

class Resolve : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir;
    const char *const addresses[] = {"127.0.0.2", VEXO_DNS_PRIMARY, VEXO_DNS_SECONDARY};
    for (int i = 0; i < 3 && error_.empty(); ++i) {
      // Stored before it is started, so that teardown also deletes a server whose start failed.
      // Slots after a failure stay null, which delete accepts.
      servers_[i] = new Dnsmasq;
      if (!servers_[i]->start(dir_->path(), "ns" + std::to_string(i), addresses[i], kRecords,
                              &error_)) {
        break;
      }
    }
  }
  static void TearDownTestSuite() {
    // The servers go before the directory, since they were started with its path.
    for (Dnsmasq *&server : servers_) {
      delete server;
      server = nullptr;
    }
    delete dir_;
  }
  void SetUp() override { VEXO_REQUIRE(error_.empty(), error_); }

  static ToolRun resolve(const std::string &name) {
    return vexo({"resolve", name, "--server", "127.0.0.2", "--wait", "0"});
  }

  static inline ScratchDir *dir_ = nullptr;
  static inline Dnsmasq *servers_[3] = {};
  static inline std::string error_;
};

// The addresses of the "NAME has address A" lines; the last line must be the summary.
std::multiset<std::string> addresses(const ToolRun &run, const std::string &name, int count) {
  // A multiset makes the comparison independent of the order of the answers and still notices an
  // address printed twice.
  std::multiset<std::string> found;
  std::istringstream lines(run.out);
  std::string line, last;
  const std::string prefix = name + " has address ";
  while (std::getline(lines, line)) {
    if (line.rfind(prefix, 0) == 0) found.insert(line.substr(prefix.size()));
    last = line;
  }
  // For a count of 3 this matches a line such as "3 addresses, the first after 12.5 ms", with
  // exactly one decimal. Empty output leaves the last line empty and fails the match.
  const std::string summary = std::to_string(count) + (count == 1 ? " address" : " addresses") +
                              ", the first after [0-9]+\\.[0-9] ms";
  EXPECT_TRUE(std::regex_match(last, std::regex(summary))) << run.out;
  return found;
}

TEST_F(Resolve, PrintsEveryAddressTheAnswerBrought) {
  const ToolRun three = resolve("three.test");
  EXPECT_EQ(three.status, 0) << three.err;
  EXPECT_EQ(three.err, "");
  EXPECT_EQ(addresses(three, "three.test", 3),
            (std::multiset<std::string>{"127.1.0.11", "127.1.0.12", "127.1.0.13"}));

  const ToolRun one = resolve("one.test");
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(addresses(one, "one.test", 1), (std::multiset<std::string>{"127.1.0.1"}));
}

TEST_F(Resolve, LeavesNoWakeUpSocketOfItsLoopBehind) {
  // One lookup that succeeds and one that fails, so both ways out of the tool are covered.
  for (const char *name : {"one.test", "missing.test"}) {
    SCOPED_TRACE(name);
    const ToolRun run = resolve(name);
    // The socket's path is built from the process id; without a real one, finding no such file
    // would prove nothing.
    ASSERT_GT(run.pid, 0);
    EXPECT_NE(access(("/tmp/inet_triger_" + std::to_string(run.pid)).c_str(), F_OK), 0);
  }
}

// No record holds this address, so the output cannot have come from the servers.
TEST_F(Resolve, AddressWrittenAsTheNameIsItsOwnAnswer) {
  const ToolRun run = resolve("192.168.1.10");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(addresses(run, "192.168.1.10", 1), (std::multiset<std::string>{"192.168.1.10"}));
}

TEST_F(Resolve, NameNoServerHoldsFailsWithTheReason) {
  const ToolRun run = resolve("missing.test");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "vexo resolve: missing.test: the servers answered with an error (no such name?) "
            "[1004]\n");
}

}  // namespace
}  // namespace vexo::test
