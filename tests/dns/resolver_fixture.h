// tests/dns/resolver_fixture.h: the resolver on a running loop, its servers, and keys.
//
// One environment per test binary starts two dnsmasq servers, the loop and the resolver.
// Each test starts with the loop's clock frozen (ticks happen only when the test moves
// it), peers bound on the two fallback addresses (silent until told to answer), and the
// application's servers set to the first dnsmasq. The frozen clock only ever moves
// forward: each test starts an hour after the latest time of the test before, so every
// timer that test left is due at once, and at its end the loop runs a pass, after whose
// wait it has closed the descriptors of the lookups the test ended. A Recorder is one key:
// its callbacks record each outcome and whether it came before dns_query_start returned;
// it frees every lookup it started when it goes.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <vexo/dns.h>

#include "dns/peer.h"
#include "inet/loop_fixture.h"

namespace vexo::test {

constexpr const char *kNs1 = "127.0.0.2";     // dnsmasq
constexpr const char *kNs2 = "127.0.0.3";     // dnsmasq
constexpr const char *kSilent = "127.0.0.4";  // a peer that never answers

// What the application's server callback hands out from now on.
void use_servers(uint32_t first, uint32_t second = 0, uint32_t third = 0);
// From now on the server callback fails (returns -1).
void refuse_servers();
// Registers the tests' server callback again (after a test unregistered it).
void register_test_servers();

struct Event {
  bool ok;
  uint32_t address;  // for a success
  int code;          // for a failure
  bool in_caller;    // called back before dns_query_start returned, in its thread
  bool operator==(const Event &) const = default;
};
Event success(uint32_t address, bool in_caller);
Event failure(int code, bool in_caller);
void PrintTo(const Event &event, std::ostream *os);

class Recorder {
 public:
  Recorder() = default;
  ~Recorder();
  Recorder(const Recorder &) = delete;
  Recorder &operator=(const Recorder &) = delete;

  // Starts the key (name, this recorder) and returns the events of this very call.
  // Without with_success the start is made with a NULL success callback.
  std::vector<Event> start(const char *name, bool with_success = true);
  int stop(const char *name);
  int free(const char *name);

  std::vector<Event> events() const;
  int count() const;
  // Waits until n events in all have arrived.
  bool wait_for(int n) const;
  // From now on each callback frees the key it was called for before it returns.
  void free_when_called() { free_when_called_ = true; }

  static void on_success(uint32_t address, void *user);
  static void on_failure(void *user, int code);

 private:
  void record(const Event &event);

  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::set<std::string> names_;
  std::string last_name_;
  bool free_when_called_ = false;
};

class ResolverTest : public LoopTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Freezes the loop's clock at this test's start plus offset_us.
  void at(int64_t offset_us);
  // Runs a pass: once the select before it has returned, the loop has closed the sockets
  // of lookups that have been closed.
  void close_pending();
  // Waits until the library has read n datagrams since reads_before (a recvfrom_calls()
  // value), then lets the loop finish what it does with them.
  static void handled(int reads_before, int n);

  Peer primary{VEXO_DNS_PRIMARY, 53};
  Peer secondary{VEXO_DNS_SECONDARY, 53};

 private:
  static int64_t start_us_;   // this test's start on the frozen clock
  static int64_t latest_us_;  // the latest time the clock was frozen at
};

}  // namespace vexo::test
