// The resolver against c-ares, both asking one dnsmasq on 127.0.0.2 (query logging off):
// the latency from a start to the first answer, median and p99 over 2000 lookups; and the
// cost of a start served from held addresses beside one sysinfo call (and beside one
// get_sys_uptime call, which every served start makes).
//
// Both latencies run from the start to the moment the answer's callback runs (the loop
// thread's for the resolver). The thread that waits for the resolver's answer sleeps on a
// condition variable, and its own wake-up is not timed: a spinning waiter would take a
// core from the loop thread or from dnsmasq wherever cores are few, and the p99 would
// measure that contention instead of the resolver.
//
// Run it inside a network namespace of its own:
//   tests/dns/netns_run.sh build/bench/bench/dns_bench
// The resolver also queries its two fallback resolvers, loopback addresses in this build
// where nothing listens: their queries stay on lo and are never answered.

#include <ares.h>
#include <benchmark/benchmark.h>
#include <netdb.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/select.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <vexo/dns.h>
#include <vexo/inet.h>
#include <vexo/sysutil.h>

#include "dns/dnsmasq.h"
#include "dns/wire.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char *kServer = "127.0.0.2";
constexpr int kLookups = 2000;

struct Percentiles {
  double p50_us = 0;
  double p99_us = 0;
};
Percentiles g_vexo_latency, g_cares_latency;
double g_served_ns = 0, g_uptime_ns = 0, g_sysinfo_ns = 0;

Percentiles percentiles(std::vector<double> samples_us) {
  std::sort(samples_us.begin(), samples_us.end());
  return {samples_us[samples_us.size() / 2], samples_us[samples_us.size() * 99 / 100]};
}

void report(benchmark::State &state, const Percentiles &p) {
  state.counters["p50_us"] = p.p50_us;
  state.counters["p99_us"] = p.p99_us;
}

int one_server(uint32_t *first, uint32_t *, uint32_t *) {
  *first = vexo::test::ip(kServer);
  return 0;
}

// The waiter says it sleeps before it looks at the count; an answer counts first and then
// looks whether to wake it. So a served start, answered in the caller's own thread while
// nobody sleeps, costs one atomic add here, as it would in an application.
std::atomic<int> g_answers{0};
std::atomic<int64_t> g_answered_at_ns{0};  // steady clock, at the latest callback
std::atomic<bool> g_waiting{false};
std::mutex g_answers_mutex;
std::condition_variable g_answered;
int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

void on_answer(uint32_t, void *) {
  g_answered_at_ns.store(now_ns());
  g_answers.fetch_add(1);
  if (!g_waiting.load()) return;
  std::lock_guard<std::mutex> lock(g_answers_mutex);
  g_answered.notify_one();
}
void on_failure(void *, int code) {
  fprintf(stderr, "dns_bench: lookup failed with %d\n", code);
  abort();
}

void wait_for_answers(int n) {
  std::unique_lock<std::mutex> lock(g_answers_mutex);
  g_waiting = true;
  g_answered.wait(lock, [n] { return g_answers.load() >= n; });
  g_waiting = false;
}

void *run_loop(void *) {
  inet_start_loop();
  return nullptr;
}

void BM_VexoFirstAnswer(benchmark::State &state) {
  std::vector<double> samples;
  for (auto _ : state) {
    const int before = g_answers.load();
    const int64_t start_ns = now_ns();
    // one.test holds one address: every start after the first queries again.
    dns_query_start("one.test", on_answer, on_failure, nullptr);
    wait_for_answers(before + 1);
    const double took_s = static_cast<double>(g_answered_at_ns.load() - start_ns) * 1e-9;
    state.SetIterationTime(took_s);
    samples.push_back(took_s * 1e6);
  }
  g_vexo_latency = percentiles(samples);
  report(state, g_vexo_latency);
}

struct CaresLookup {
  bool done = false;
  int64_t answered_at_ns = 0;
};
void on_cares_answer(void *arg, int status, int, hostent *) {
  if (status != ARES_SUCCESS) {
    fprintf(stderr, "dns_bench: c-ares lookup failed: %s\n", ares_strerror(status));
    abort();
  }
  static_cast<CaresLookup *>(arg)->answered_at_ns = now_ns();
  static_cast<CaresLookup *>(arg)->done = true;
}

void BM_CaresFirstAnswer(benchmark::State &state) {
  ares_channel channel;
  ares_options options = {};
  options.flags = ARES_FLAG_NOSEARCH;
  options.lookups = const_cast<char *>("b");
  in_addr server;
  server.s_addr = vexo::test::ip(kServer);
  options.servers = &server;
  options.nservers = 1;
  if (ares_init_options(&channel, &options, ARES_OPT_FLAGS | ARES_OPT_LOOKUPS | ARES_OPT_SERVERS) !=
      ARES_SUCCESS) {
    state.SkipWithError("ares_init_options failed");
    return;
  }
  std::vector<double> samples;
  for (auto _ : state) {
    CaresLookup lookup;
    const int64_t start_ns = now_ns();
    ares_gethostbyname(channel, "one.test", AF_INET, on_cares_answer, &lookup);
    while (!lookup.done) {
      fd_set read_set, write_set;
      FD_ZERO(&read_set);
      FD_ZERO(&write_set);
      const int nfds = ares_fds(channel, &read_set, &write_set);
      timeval wait, *tv = ares_timeout(channel, nullptr, &wait);
      select(nfds, &read_set, &write_set, nullptr, tv);
      ares_process(channel, &read_set, &write_set);
    }
    const double took_s = static_cast<double>(lookup.answered_at_ns - start_ns) * 1e-9;
    state.SetIterationTime(took_s);
    samples.push_back(took_s * 1e6);
  }
  ares_destroy(channel);
  g_cares_latency = percentiles(samples);
  report(state, g_cares_latency);
}

// many.test has eight addresses: after the answer that fills a lookup, seven starts of its
// key are served from it. Eight keys (one user value each) are filled at once, so that one
// timed stretch holds 56 served starts, whose average a cold first call does not sway;
// the refills are not timed.
void BM_VexoServedStart(benchmark::State &state) {
  constexpr int kKeys = 8;
  constexpr int kServed = DNS_MAX_ADDRS - 1;
  int keys[kKeys];
  double total_ns = 0;
  int64_t starts = 0;
  for (auto _ : state) {
    const int before = g_answers.load();
    for (int &key : keys) dns_query_start("many.test", on_answer, on_failure, &key);  // queries
    wait_for_answers(before + kKeys);
    usleep(300);  // the loop thread, which called back, lets go of the resolver's lock
    const auto start = Clock::now();
    for (int i = 0; i < kServed; ++i) {
      for (int &key : keys) dns_query_start("many.test", on_answer, on_failure, &key);
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    if (g_answers.load() != before + kKeys * (1 + kServed)) {
      state.SkipWithError("a start was not served from held addresses");
      return;
    }
    state.SetIterationTime(took.count() / (kKeys * kServed));
    total_ns += took.count() * 1e9;
    starts += kKeys * kServed;
  }
  g_served_ns = total_ns / static_cast<double>(starts);
}

void BM_GetSysUptime(benchmark::State &state) {
  for (auto _ : state) benchmark::DoNotOptimize(get_sys_uptime());
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_VexoFirstAnswer)->Iterations(kLookups)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaresFirstAnswer)
    ->Iterations(kLookups)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VexoServedStart)->Iterations(2000)->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK(BM_GetSysUptime)->Unit(benchmark::kNanosecond);

void BM_Sysinfo(benchmark::State &state) {
  struct sysinfo info;
  for (auto _ : state) benchmark::DoNotOptimize(sysinfo(&info));
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Sysinfo)->Unit(benchmark::kNanosecond);

// Measures one call for the summary, apart from Google Benchmark's own run.
template <typename Call>
double call_ns(Call call) {
  constexpr int kCalls = 200000;
  const auto start = Clock::now();
  for (int i = 0; i < kCalls; ++i) call();
  const std::chrono::duration<double> took = Clock::now() - start;
  return took.count() * 1e9 / kCalls;
}

}  // namespace

int main(int argc, char **argv) {
  char dir[] = "/tmp/vexo-dns-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  std::vector<std::string> records = {"host-record=one.test,127.1.0.1"};
  for (int i = 41; i <= 48; ++i)
    records.push_back("host-record=many.test,127.1.0." + std::to_string(i));
  vexo::test::Dnsmasq server;
  std::string error;
  if (!server.start(dir, "bench", kServer, records, &error)) {
    fprintf(stderr, "dns_bench: %s\n", error.c_str());
    return 1;
  }
  inet_init();
  pthread_t loop;
  pthread_create(&loop, nullptr, run_loop, nullptr);
  dns_list_init();
  register_get_dns_server_handle(one_server);
  ares_library_init(ARES_LIB_INIT_ALL);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  g_uptime_ns = call_ns([] { benchmark::DoNotOptimize(get_sys_uptime()); });
  g_sysinfo_ns = call_ns([] {
    struct sysinfo info;
    benchmark::DoNotOptimize(sysinfo(&info));
  });

  printf("\n%-38s %10s %10s\n", "first answer (2000 lookups)", "p50 us", "p99 us");
  printf("%-38s %10.1f %10.1f\n", "vexo dns_query_start", g_vexo_latency.p50_us,
         g_vexo_latency.p99_us);
  printf("%-38s %10.1f %10.1f\n", "c-ares ares_gethostbyname", g_cares_latency.p50_us,
         g_cares_latency.p99_us);
  printf("%-38s %10.2f %10.2f\n", "ratio vexo / c-ares (goal p50 <= 1)",
         g_vexo_latency.p50_us / g_cares_latency.p50_us,
         g_vexo_latency.p99_us / g_cares_latency.p99_us);
  printf("\n%-38s %10s\n", "served start", "ns");
  printf("%-38s %10.0f\n", "vexo start served from held addresses", g_served_ns);
  printf("%-38s %10.0f\n", "one sysinfo call", g_sysinfo_ns);
  printf("%-38s %10.0f\n", "one get_sys_uptime call", g_uptime_ns);
  printf("%-38s %10.2f\n", "ratio served / sysinfo (goal <= 0.5)", g_served_ns / g_sysinfo_ns);

  ares_library_cleanup();
  server.stop();
  std::filesystem::remove_all(dir);
  return 0;
}
