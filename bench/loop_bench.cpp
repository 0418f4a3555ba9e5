// bench/loop_bench.cpp: the event loop against the raw select floor and against libuv.
//
// (a) dispatch: a datagram sent from this thread to a watched UDP socket, until the
//     watcher's callback runs on the loop thread;
// (b) lateness of one-shot timers of 1 to 50 ms: fire time minus deadline, with 200
//     timers in flight, each re-armed from its own callback.
// Medians and p99 over 10,000 events, in microseconds of the monotonic clock.
// (c) adding a timer among 10,000 others, against libuv's uv_timer_init + uv_timer_start;
//     these run first, before the loop thread starts, so no pass competes for the lock;
// (d) last, the same burst of adds with the loop running on another core, against (c):
//     each wake-up makes the loop walk every timer. Both count the wake-up datagrams per
//     add (the library's send calls, seen through the program's own definition of send).

#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#include <uv.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <vexo/vexo.h>

#include "bench/latency.h"
#include "tests/support/next_definition.h"
#include "tests/support/udp.h"

namespace {

constexpr int kEvents = 10000;
constexpr int kInFlight = 200;

std::atomic<int64_t> g_dispatched_at{0};

// The watched socket, and a second one that sends to it.
struct Udp : vexo::test::LoopbackUdp {
  Udp() : sender(socket(AF_INET, SOCK_DGRAM, 0)) {}
  ~Udp() { close(sender); }
  int sender;
};

void note_dispatch(int fd) {
  char buf[16];
  recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  g_dispatched_at.store(vexo_get_us(), std::memory_order_release);
}

// Sends kEvents datagrams one at a time and measures each until note_dispatch ran.
std::vector<double> ping(const Udp &udp) {
  std::vector<double> samples;
  samples.reserve(kEvents);
  for (int i = 0; i < kEvents; ++i) {
    g_dispatched_at.store(0);
    const int64_t sent = vexo_get_us();
    udp.send_to_self(udp.sender);
    int64_t seen;
    while ((seen = g_dispatched_at.load(std::memory_order_acquire)) == 0) {
    }
    samples.push_back(static_cast<double>(seen - sent));
  }
  return samples;
}

void start_vexo_loop() {
  static bool started = false;
  if (started) return;
  started = true;
  inet_init();
  std::thread(inet_start_loop).detach();
}

void BM_DispatchRawSelect(benchmark::State &state) {
  Udp udp;
  std::atomic<bool> stop{false};
  std::thread waiter([&] {
    while (!stop.load()) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(udp.fd, &set);
      timeval tv = {0, 100000};
      if (select(udp.fd + 1, &set, nullptr, nullptr, &tv) > 0) note_dispatch(udp.fd);
    }
  });
  for (auto _ : state) vexo::bench::report_percentiles(state, ping(udp));
  stop = true;
  waiter.join();
}

void BM_DispatchVexo(benchmark::State &state) {
  start_vexo_loop();
  Udp udp;
  const int watcher = inet_add_socket(
      udp.fd,
      [](int fd) {
        note_dispatch(fd);
        return 0;
      },
      nullptr, nullptr);
  usleep(20000);  // the watcher joins the sets on the loop's next iteration
  for (auto _ : state) vexo::bench::report_percentiles(state, ping(udp));
  inet_del_socket(watcher);
}

struct UvLoop {
  uv_loop_t loop;
  uv_async_t stop;
  std::thread thread;
  void finish() {
    uv_async_send(&stop);
    thread.join();
    uv_walk(
        &loop,
        [](uv_handle_t *h, void *) {
          if (!uv_is_closing(h)) uv_close(h, nullptr);
        },
        nullptr);
    uv_run(&loop, UV_RUN_DEFAULT);
    uv_loop_close(&loop);
  }
};

void BM_DispatchLibuv(benchmark::State &state) {
  Udp udp;
  UvLoop uv;
  uv_poll_t poll;
  uv_loop_init(&uv.loop);
  uv_poll_init(&uv.loop, &poll, udp.fd);
  poll.data = &udp;
  uv_poll_start(&poll, UV_READABLE,
                [](uv_poll_t *p, int, int) { note_dispatch(static_cast<Udp *>(p->data)->fd); });
  uv_async_init(&uv.loop, &uv.stop, [](uv_async_t *a) { uv_stop(a->loop); });
  uv.thread = std::thread([&] { uv_run(&uv.loop, UV_RUN_DEFAULT); });
  for (auto _ : state) vexo::bench::report_percentiles(state, ping(udp));
  uv.finish();
}

// Timer lateness: every chain re-arms a one-shot of 1..50 ms from its own callback.
struct Lateness {
  std::vector<double> samples;
  std::atomic<int> recorded{0};
  unsigned seed = 1;
  int next_delay_ms() { return 1 + static_cast<int>(rand_r(&seed) % 50); }
};
Lateness g_vexo_late;
Lateness g_uv_late;

struct VexoChain {
  int64_t deadline_us;
};

void vexo_fire(void *arg) {
  auto *chain = static_cast<VexoChain *>(arg);
  const int64_t now = vexo_get_us();
  if (g_vexo_late.recorded.load() < kEvents) {
    g_vexo_late.samples.push_back(static_cast<double>(now - chain->deadline_us));
    g_vexo_late.recorded.fetch_add(1);
  }
  if (g_vexo_late.recorded.load() >= kEvents) return;
  const int delay = g_vexo_late.next_delay_ms();
  chain->deadline_us = vexo_get_us() + delay * 1000;
  inet_add_high_precision_timer(vexo_fire, chain, delay, INET_TIMER_ONESHOT);
}

// Chains outlive the run: the last timers still fire after the samples are complete.
VexoChain g_vexo_chains[kInFlight];

void BM_TimerLatenessVexo(benchmark::State &state) {
  start_vexo_loop();
  for (auto _ : state) {
    g_vexo_late.samples.clear();
    g_vexo_late.samples.reserve(kEvents);
    g_vexo_late.recorded = 0;
    {
      // Arm every chain from inside a callback so that they all start on the loop thread.
      struct Start {
        std::atomic<bool> done{false};
      } start;
      inet_add_high_precision_timer(
          [](void *arg) {
            auto *s = static_cast<Start *>(arg);
            for (auto &c : g_vexo_chains) {
              const int delay = g_vexo_late.next_delay_ms();
              c.deadline_us = vexo_get_us() + delay * 1000;
              inet_add_high_precision_timer(vexo_fire, &c, delay, INET_TIMER_ONESHOT);
            }
            s->done = true;
          },
          &start, 1, INET_TIMER_ONESHOT);
      while (!start.done.load()) usleep(1000);
    }
    while (g_vexo_late.recorded.load() < kEvents) usleep(1000);
    vexo::bench::report_percentiles(state, g_vexo_late.samples);
  }
}

struct UvChain {
  uv_timer_t timer;
  int64_t deadline_us;
};

void uv_fire(uv_timer_t *timer) {
  auto *chain = reinterpret_cast<UvChain *>(timer);
  const int64_t now = vexo_get_us();
  if (g_uv_late.recorded.load() < kEvents) {
    g_uv_late.samples.push_back(static_cast<double>(now - chain->deadline_us));
    g_uv_late.recorded.fetch_add(1);
  }
  if (g_uv_late.recorded.load() >= kEvents) return;
  const int delay = g_uv_late.next_delay_ms();
  chain->deadline_us = vexo_get_us() + delay * 1000;
  uv_timer_start(&chain->timer, uv_fire, delay, 0);
}

void BM_TimerLatenessLibuv(benchmark::State &state) {
  for (auto _ : state) {
    g_uv_late.samples.clear();
    g_uv_late.samples.reserve(kEvents);
    g_uv_late.recorded = 0;
    UvLoop uv;
    uv_loop_init(&uv.loop);
    std::vector<UvChain> chains(kInFlight);
    for (auto &c : chains) {
      uv_timer_init(&uv.loop, &c.timer);
      const int delay = g_uv_late.next_delay_ms();
      c.deadline_us = vexo_get_us() + delay * 1000;
      uv_timer_start(&c.timer, uv_fire, delay, 0);
    }
    uv_async_init(&uv.loop, &uv.stop, [](uv_async_t *a) { uv_stop(a->loop); });
    uv.thread = std::thread([&] { uv_run(&uv.loop, UV_RUN_DEFAULT); });
    while (g_uv_late.recorded.load() < kEvents) usleep(1000);
    uv.finish();
    vexo::bench::report_percentiles(state, g_uv_late.samples);
  }
}

constexpr int kHeldTimers = 10000;
constexpr int kAddedTimers = 10000;

std::atomic<long> g_sends{0};

void never_called(void *) {}

// Adds kHeldTimers timers, then times a burst of one add per iteration; all are deleted
// at the end (and reaped once the loop runs).
void time_timer_adds(benchmark::State &state) {
  std::vector<int> handles;
  handles.reserve(kHeldTimers + kAddedTimers);
  for (int i = 0; i < kHeldTimers; ++i) {
    handles.push_back(inet_add_timer(never_called, nullptr, 3600, INET_TIMER_ONESHOT));
  }
  usleep(20000);  // a running loop has seen them
  const long sends = g_sends.load();
  for (auto _ : state) {
    handles.push_back(inet_add_timer(never_called, nullptr, 3600, INET_TIMER_ONESHOT));
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["datagrams_per_add"] =
      static_cast<double>(g_sends.load() - sends) / static_cast<double>(state.iterations());
  for (int handle : handles) inet_del_timer(handle);
}

void BM_TimerAddVexo(benchmark::State &state) {
  static const int set_up = inet_init();  // once: a later call says so on stdout
  (void)set_up;
  time_timer_adds(state);
}

void BM_TimerAddVexoLoopRunning(benchmark::State &state) {
  cpu_set_t usable;
  CPU_ZERO(&usable);
  if (sched_getaffinity(0, sizeof usable, &usable) != 0 || CPU_COUNT(&usable) < 2) {
    state.SkipWithError("needs 2 cores: the loop's and the adding thread's");
    return;
  }
  start_vexo_loop();
  time_timer_adds(state);
}

void BM_TimerAddLibuv(benchmark::State &state) {
  uv_loop_t loop;
  uv_loop_init(&loop);
  std::vector<uv_timer_t> timers(kHeldTimers + kAddedTimers);
  const auto never = [](uv_timer_t *) {};
  for (int i = 0; i < kHeldTimers; ++i) {
    uv_timer_init(&loop, &timers[i]);
    uv_timer_start(&timers[i], never, 3600 * 1000, 0);
  }
  size_t next = kHeldTimers;
  for (auto _ : state) {
    uv_timer_init(&loop, &timers[next]);
    uv_timer_start(&timers[next], never, 3600 * 1000, 0);
    ++next;
  }
  state.SetItemsProcessed(state.iterations());
  for (auto &timer : timers) uv_close(reinterpret_cast<uv_handle_t *>(&timer), nullptr);
  uv_run(&loop, UV_RUN_DEFAULT);
  uv_loop_close(&loop);
}

}  // namespace

// Every send of the process: the loop's wake-ups are its only ones.
extern "C" ssize_t send(int fd, const void *data, size_t size, int flags) {
  g_sends.fetch_add(1, std::memory_order_relaxed);
  return NEXT_DEFINITION(send)(fd, data, size, flags);
}

// The adds are short bursts: five of each, and the table takes their medians.
BENCHMARK(BM_TimerAddVexo)->Iterations(kAddedTimers)->Repetitions(5);
BENCHMARK(BM_TimerAddLibuv)->Iterations(kAddedTimers)->Repetitions(5);
BENCHMARK(BM_DispatchRawSelect)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatchVexo)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatchLibuv)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimerLatenessVexo)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimerLatenessLibuv)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
// Last: a running loop with thousands of timers would slow the cases above.
BENCHMARK(BM_TimerAddVexoLoopRunning)->Iterations(kAddedTimers)->Repetitions(5)->UseRealTime();
BENCHMARK_MAIN();
