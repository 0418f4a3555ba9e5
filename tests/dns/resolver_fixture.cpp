// tests/dns/resolver_fixture.cpp: the DNS test environment and the key recorder.

#include "dns/resolver_fixture.h"

#include <net/if.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>

#include "dns/dnsmasq.h"

namespace vexo::test {
namespace {

// Network byte order, as ip() returns them. They are atomic because a test thread may change them
// while the library asks for servers from another thread.
std::atomic<uint32_t> g_servers[3];
std::atomic<bool> g_refuse{false};

// On refusal it returns before writing, so the caller's three outputs keep their old values.
int hand_out_servers(uint32_t *first, uint32_t *second, uint32_t *third) {
  if (g_refuse.load()) return -1;
  *first = g_servers[0].load();
  *second = g_servers[1].load();
  *third = g_servers[2].load();
  return 0;
}

// Recorder::start raises this around dns_query_start. Being per thread, it stays false on the loop
// thread even while another thread is inside a start, so a callback can tell which thread it runs
// in.
thread_local bool t_starting = false;

bool ci() {
  const char *value = getenv("CI");
  return value != nullptr && strcmp(value, "true") == 0;
}

// Interfaces other than lo: the DNS suites run only where no packet can leave.
std::string other_interfaces() {
  std::string others;
  struct if_nameindex *names = if_nameindex();
  for (struct if_nameindex *n = names; n != nullptr && n->if_index != 0; ++n) {
    // Each name brings its own leading space, so eth0 and eth1 give " eth0 eth1", ready to follow
    // the colon in SetUp's message.
    if (strcmp(n->if_name, "lo") != 0) others += std::string(" ") + n->if_name;
  }
  if (names != nullptr) if_freenameindex(names);
  return others;
}

const std::vector<std::string> kNs1Records = {
    "host-record=one.test,127.1.0.1",      "host-record=three.test,127.1.0.11",
    "host-record=three.test,127.1.0.12",   "host-record=three.test,127.1.0.13",
    "cname=alias.test,target.test",        "host-record=target.test,127.1.0.21",
    "host-record=target.test,127.1.0.22",  "host-record=overlap.test,127.1.0.31",
    "host-record=overlap.test,127.1.0.32", "host-record=overlap.test,127.1.0.33",
    "host-record=many.test,127.1.0.41",    "host-record=many.test,127.1.0.42",
    "host-record=many.test,127.1.0.43",    "host-record=many.test,127.1.0.44",
    "host-record=many.test,127.1.0.45",    "host-record=many.test,127.1.0.46",
};
// one.test and three.test differ from the first server's addresses, so an answer shows who sent
// it. overlap.test shares .32 and .33, making four distinct addresses across both servers;
// many.test has six on each with .45 and .46 shared, making ten.
const std::vector<std::string> kNs2Records = {
    "host-record=one.test,127.2.0.1",      "host-record=three.test,127.2.0.11",
    "host-record=three.test,127.2.0.12",   "host-record=three.test,127.2.0.13",
    "host-record=overlap.test,127.1.0.32", "host-record=overlap.test,127.1.0.33",
    "host-record=overlap.test,127.1.0.34", "host-record=many.test,127.1.0.45",
    "host-record=many.test,127.1.0.46",    "host-record=many.test,127.1.0.47",
    "host-record=many.test,127.1.0.48",    "host-record=many.test,127.1.0.49",
    "host-record=many.test,127.1.0.50",
};

class ResolverEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    const std::string others = other_interfaces();
    if (!others.empty()) {
      const std::string why =
          "the DNS suites run only in a network namespace with lo alone "
          "(tests/dns/netns_run.sh); here are also:" +
          others;
      // Under CI a missing precondition fails the run instead of passing unnoticed as a skip.
      // Either macro returns, so no server or loop is started.
      if (ci()) FAIL() << why;
      GTEST_SKIP() << why;
    }
    if (dnsmasq_program().empty()) {
      const std::string why = "dnsmasq is not installed (package dnsmasq-base)";
      if (ci()) FAIL() << why;
      GTEST_SKIP() << why;
    }
    // A writable array, because mkdtemp replaces the X's in place.
    char dir[] = "/tmp/vexo-dns-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    std::string error;
    ASSERT_TRUE(ns1_.start(dir_, "ns1", kNs1, kNs1Records, &error)) << error;
    ASSERT_TRUE(ns2_.start(dir_, "ns2", kNs2, kNs2Records, &error)) << error;
    loop_.SetUp();
    ASSERT_EQ(dns_list_init(), 0);
    ASSERT_EQ(register_get_dns_server_handle(hand_out_servers), 0);
  }

  void TearDown() override {
    ns1_.stop();
    ns2_.stop();
    loop_.TearDown();
    // Still empty if SetUp ended before making the directory, in which case there is nothing to
    // remove.
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

 private:
  std::string dir_;
  Dnsmasq ns1_;
  Dnsmasq ns2_;
  LoopEnvironment loop_;
};

// Registered during static initialisation, before the tests run; gtest takes ownership of the
// object.
testing::Environment *const g_environment =
    testing::AddGlobalTestEnvironment(new ResolverEnvironment);

}  // namespace

void use_servers(uint32_t first, uint32_t second, uint32_t third) {
  g_servers[0] = first;
  g_servers[1] = second;
  g_servers[2] = third;
  // Cleared last, so a callback that sees the refusal lifted also sees the new addresses.
  g_refuse = false;
}

void refuse_servers() { g_refuse = true; }

void register_test_servers() { register_get_dns_server_handle(hand_out_servers); }

Event success(uint32_t address, bool in_caller) { return {true, address, 0, in_caller}; }
Event failure(int code, bool in_caller) { return {false, 0, code, in_caller}; }

void PrintTo(const Event &event, std::ostream *os) {
  char address[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &event.address, address, sizeof address);
  *os << (event.ok ? std::string("success ") + address : "failure " + std::to_string(event.code))
      << (event.in_caller ? " in the caller" : " on the loop thread");
}

// Callbacks hold a pointer to this recorder, so its lookups are freed while its members still
// exist. The free called here is the member function, not the C library's.
Recorder::~Recorder() {
  for (const std::string &name : names_) free(name.c_str());
}

std::vector<Event> Recorder::start(const char *name, bool with_success) {
  const int before = count();
  if (name != nullptr) {
    // Released before dns_query_start, since a callback made inside that call locks mutex_ again
    // in record(). The name is stored first because such a callback may need it to free the
    // lookup.
    std::lock_guard<std::mutex> lock(mutex_);
    names_.insert(name);
    last_name_ = name;
  }
  t_starting = true;
  EXPECT_EQ(dns_query_start(name, with_success ? on_success : nullptr, on_failure, this), 0);
  t_starting = false;
  std::lock_guard<std::mutex> lock(mutex_);
  // Only this call's own events: later ones come from the loop thread.
  std::vector<Event> mine;
  // With before at 2, an event at index 2 from this call is returned, while one the loop thread
  // adds at index 3 is left out.
  for (size_t i = static_cast<size_t>(before); i < events_.size(); ++i) {
    if (events_[i].in_caller) mine.push_back(events_[i]);
  }
  return mine;
}

int Recorder::stop(const char *name) { return dns_query_stop(name, on_success, on_failure, this); }

int Recorder::free(const char *name) { return dns_query_free(name, on_success, on_failure, this); }

std::vector<Event> Recorder::events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

int Recorder::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(events_.size());
}

bool Recorder::wait_for(int n) const {
  return eventually([&] { return count() >= n; });
}

void Recorder::record(const Event &event) {
  std::string name;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
    if (!free_when_called_) return;
    name = last_name_;
  }
  // Called with the lock released, on a copy of the name, so mutex_ is not held across a library
  // call.
  free(name.c_str());
}

void Recorder::on_success(uint32_t address, void *user) {
  static_cast<Recorder *>(user)->record(success(address, t_starting));
}

void Recorder::on_failure(void *user, int code) {
  static_cast<Recorder *>(user)->record(failure(code, t_starting));
}

int64_t ResolverTest::start_us_ = 0;
int64_t ResolverTest::latest_us_ = 0;

void ResolverTest::SetUp() {
  ASSERT_TRUE(primary.ok() && secondary.ok()) << "cannot bind the fallback addresses' port 53";
  // The first test starts 1000 seconds ahead of the real clock. If a test's latest time was its
  // start plus 5 s, the next begins 3605 s after that start.
  start_us_ = latest_us_ == 0 ? vexo_get_us() + 1000000000 : latest_us_ + 3600000000LL;
  at(0);
  register_test_servers();
  use_servers(ip(kNs1));
}

void ResolverTest::TearDown() {
  close_pending();  // the Recorders have freed their lookups
  reset_uptime();
}

void ResolverTest::at(int64_t offset_us) {
  // Keeps the maximum even if a test steps back: at(5000000) then at(2000000) freezes at 2 s but
  // leaves the latest at 5 s.
  latest_us_ = std::max(latest_us_, start_us_ + offset_us);
  freeze_monotonic_us(start_us_ + offset_us);
}

void ResolverTest::close_pending() { pass(); }

void ResolverTest::handled(int reads_before, int n) {
  // A counted read may still be in processing, so the pass after it lets the loop finish. Take
  // reads_before before sending the datagrams, or their reads may already be included in it.
  ASSERT_TRUE(eventually([&] { return recvfrom_calls() >= reads_before + n; }));
  pass();
}

}  // namespace vexo::test
