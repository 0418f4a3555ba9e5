// tests/abi/own_names_test.cpp: a program with list functions and a clock of its own.
//
// Embedded C code often brings its own list_add (here with the arguments the other way
// round), INIT_LIST_HEAD and vexo_get_us. The library's calls to its own functions never
// reach them: rings, timers and lookups work while the program's definitions note every
// call and break what they are handed. The exported data is the other way: one object
// shared with the program, so what the program assigns and locks is what the library reads
// and takes.

#include <arpa/inet.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <vexo/dns.h>
#include <vexo/inet.h>
#include <vexo/list.h>
#include <vexo/ringbuffer.h>
#include <vexo/systime.h>
#include <vexo/sysutil.h>

#include "dns/dnsmasq.h"
#include "support/prerequisite.h"
#include "support/seams.h"
#include "util/systime_fixture.h"

namespace {

std::atomic<int> g_own_list_add{0};
std::atomic<int> g_own_init_list_head{0};
std::atomic<int> g_own_get_us{0};

}  // namespace

// The program's own definitions: each counts its callers and hands back what the library
// could not work with (a list it cannot walk, a clock that never moves).
extern "C" void list_add(struct list_head *head, struct list_head *entry) {
  g_own_list_add.fetch_add(1);
  entry->next = head->next;
  entry->prev = head;
  head->next = entry;
}

extern "C" void INIT_LIST_HEAD(struct list_head *list) {
  g_own_init_list_head.fetch_add(1);
  list->next = nullptr;
  list->prev = nullptr;
}

extern "C" int64_t vexo_get_us(void) {
  g_own_get_us.fetch_add(1);
  return -1;
}

namespace vexo::test {
namespace {

testing::Environment *const g_guard = testing::AddGlobalTestEnvironment(new WithoutClockPrivilege);

constexpr const char *kServer = "127.0.0.2";

void *run_loop(void *) {
  inet_start_loop();
  return nullptr;
}

void count(void *arg) { static_cast<std::atomic<int> *>(arg)->fetch_add(1); }

int hand_out_server(uint32_t *first, uint32_t *, uint32_t *) {
  inet_pton(AF_INET, kServer, first);
  return 0;
}

struct Outcome {
  std::atomic<bool> done{false};
  std::atomic<uint32_t> address{0};
  std::atomic<int> code{0};
};

void on_success(uint32_t address, void *user) {
  auto *outcome = static_cast<Outcome *>(user);
  outcome->address.store(address);
  outcome->done.store(true);
}

void on_failure(void *user, int code) {
  auto *outcome = static_cast<Outcome *>(user);
  outcome->code.store(code);
  outcome->done.store(true);
}

uint32_t address_of(const char *text) {
  uint32_t address = 0;
  inet_pton(AF_INET, text, &address);
  return address;
}

// The resolver's answers come from dnsmasq on loopback, inside the namespace of its own
// that the test runs in (tests/dns/netns_run.sh).
class ProgramsOwnNames : public testing::Test {
 protected:
  void SetUp() override {
    VEXO_REQUIRE(!dnsmasq_program().empty(), "dnsmasq is not installed (package dnsmasq-base)");
    char dir[] = "/tmp/vexo-own-names-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    std::string error;
    ASSERT_TRUE(
        server_.start(dir_, "ns", kServer, {"host-record=cam.example.test,192.0.2.7"}, &error))
        << error;
  }
  void TearDown() override {
    server_.stop();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::string dir_;
  Dnsmasq server_;
};

TEST_F(ProgramsOwnNames, TheLibraryNeverCallsThem) {
  ASSERT_EQ(inet_init(), 0);
  pthread_t loop;
  ASSERT_EQ(pthread_create(&loop, nullptr, run_loop, nullptr), 0);
  pthread_detach(loop);

  // A ring: units pushed, taken newest first and in order, held and put back.
  struct ringbuffer *rb = ringbuffer_create(2201, 4096, 8);
  ASSERT_NE(rb, nullptr);
  struct ringbuffer_reader reader = {};
  ASSERT_EQ(ringbuffer_attach(2201, &reader), 0);
  for (uint8_t value = 1; value <= 3; ++value) {
    struct ringbuffer_space space = {};
    ASSERT_EQ(ringbuffer_get_empty_buffer(rb, 16, &space), 0);
    memset(space.addr, value, space.len);
    ringbuffer_push_unit(rb, &space);
  }
  struct ringbuffer_unit unit = {};
  ASSERT_EQ(ringbuffer_get_latest_unit(&reader, &unit), 0);
  EXPECT_EQ(unit.addr[0], 3);
  EXPECT_EQ(ringbuffer_put_unit(&reader, &unit), 0);
  EXPECT_EQ(ringbuffer_get_next_unit(&reader, &unit), RINGBUFFER_ERR_NO_NEW);
  ringbuffer_detach(&reader);
  ringbuffer_destroy(rb);

  // Timers: a periodic one runs again and again, a one-shot once.
  std::atomic<int> periodic{0}, oneshot{0};
  const int every = inet_add_high_precision_timer(count, &periodic, 1, INET_TIMER_PERIODIC);
  ASSERT_GE(every, 0);
  ASSERT_GE(inet_add_high_precision_timer(count, &oneshot, 1, INET_TIMER_ONESHOT), 0);
  EXPECT_TRUE(eventually([&] { return periodic.load() >= 3 && oneshot.load() == 1; }));
  EXPECT_EQ(inet_del_timer(every), 0);

  // The resolver: a name answered by the server, and a literal address handed back at once.
  ASSERT_EQ(dns_list_init(), 0);
  ASSERT_EQ(register_get_dns_server_handle(hand_out_server), 0);
  Outcome name, literal;
  EXPECT_EQ(dns_query_start("cam.example.test", on_success, on_failure, &name), 0);
  EXPECT_TRUE(eventually([&] { return name.done.load(); }));
  EXPECT_EQ(name.address.load(), address_of("192.0.2.7")) << "failure " << name.code.load();
  EXPECT_EQ(dns_query_start("192.0.2.9", on_success, on_failure, &literal), 0);
  EXPECT_EQ(literal.address.load(), address_of("192.0.2.9")) << "failure " << literal.code.load();
  EXPECT_EQ(dns_query_free("cam.example.test", on_success, on_failure, &name), 0);

  EXPECT_EQ(g_own_list_add.load(), 0);
  EXPECT_EQ(g_own_init_list_head.load(), 0);
  EXPECT_EQ(g_own_get_us.load(), 0);
}

void first_handler() {}
void second_handler() {}

TEST(SharedData, WhatTheProgramAssignsAndLocksIsTheLibrarys) {
  g_msg_sync_handler_cb = first_handler;
  EXPECT_EQ(get_msg_sync_handler_cb(), first_handler);
  set_msg_sync_handler_cb(second_handler);
  EXPECT_EQ(g_msg_sync_handler_cb, second_handler);

  // vexo_set_time holds date_mutex while it sets the clock (the clock_settime seam
  // only records that):
  // the program's date_mutex is then the one held.
  clock_settime_reset();
  rtc_reset();
  g_seam_probe = date_mutex_held;
  EXPECT_EQ(vexo_set_time(kSummerInstant), 0);
  g_seam_probe = nullptr;
  const std::vector<ClockSetCall> calls = clock_settime_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].probe);
}

}  // namespace
}  // namespace vexo::test
