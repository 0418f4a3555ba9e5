// Handing units from one writer to several readers: the ring buffer, which readers read in
// place, against a mutex-guarded queue that copies each unit to each reader, with memcpy
// bandwidth as the physical limit, and with a bare lock-free hand-over as the limit of any
// ring: places read in place, an atomic hold count per place that readers raise and
// lower around each read, and nothing else (no reservation, no sequence checks).
//
// In both designs the writer writes every byte of every unit and every reader reads every
// byte of every unit it receives, as a consumer of video frames does. Both deliver every
// unit to every reader: the ring's writer never reuses a slot that a reader has not put
// back (it waits on the readers' progress), the queue's writer waits for room. Readers poll
// as a frame consumer does: they look whether the next unit is there, and while it is not
// they back off, pausing a little longer each time up to a short bound, and then sleep
// until the writer publishes one. The writer and each reader run on a core of their own; a case
// that needs more cores than the process may use is skipped with a message saying so.
//
// The writer cases time the ring's writer, from the call that reserves a unit to the
// return of its push, alone and with four readers following.
//
// Threads are named ("ring-writer", "ring-reader", "queue-writer" ...) so that a count of
// system calls per thread can tell them apart (ring_futex_count.sh).
//
// Run: cmake --preset bench && cmake --build --preset bench -j4 &&
//      build/bench/bench/ringbuffer_bench
// The summary after Google Benchmark's own table gives medians over the repetitions.

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <vexo/ringbuffer.h>

#include "bench/latency.h"

namespace {

constexpr uint32_t kDepth = 64;  // slots of the ring, places of each queue
constexpr int kRepetitions = 5;
constexpr uint32_t kSizes[] = {64, 4096, 65536};
constexpr int kReaderCounts[] = {1, 2, 4};
constexpr int kMostPauses = 64;  // the longest back-off step, in pause instructions
constexpr int kBackOffsBeforeSleep = 24;

uint32_t units_for(uint32_t size) {
  return std::clamp<uint32_t>((256u << 20) / size, 2000, 400000);
}

// The cores this process may run on.
std::vector<int> usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cores;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cores.push_back(cpu);
  }
  return cores;
}

// Pins the calling thread to cpu and names it.
void pin_to(int cpu, const char *name) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0) abort();
  pthread_setname_np(pthread_self(), name);
}

// Runs the writer on the first core and reader r on core r + 1; false, with the state
// skipped and told why, when there are not enough cores.
bool enough_cores(benchmark::State &state, int readers) {
  const size_t needed = static_cast<size_t>(readers) + 1;
  const size_t have = usable_cores().size();
  if (have >= needed) return true;
  const std::string why = "needs " + std::to_string(needed) + " cores of its own (writer and " +
                          std::to_string(readers) + " readers), has " + std::to_string(have);
  state.SkipWithError(why.c_str());
  return false;
}

// Reads every byte; the sum keeps the compiler from skipping any.
uint64_t read_all(const uint8_t *bytes, uint32_t len) {
  uint64_t sum = 0;
  uint32_t i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t word;
    memcpy(&word, bytes + i, 8);
    sum += word;
  }
  for (; i < len; ++i) sum += bytes[i];
  return sum;
}

// Page-aligned bytes: memcpy between buffers is fastest when source and destination share
// their offset within a page, and vector placement would leave that to chance.
class Bytes {
 public:
  explicit Bytes(size_t len) : data_(static_cast<uint8_t *>(aligned_alloc(4096, round(len)))) {
    memset(data_, 1, len);
  }
  ~Bytes() { free(data_); }
  Bytes(const Bytes &) = delete;
  Bytes &operator=(const Bytes &) = delete;
  uint8_t *data() const { return data_; }

 private:
  static size_t round(size_t len) { return (len + 4095) / 4096 * 4096; }
  uint8_t *data_;
};

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

// Polls ready() with a bounded, growing back-off, then sleeps on word until it holds. The
// other side makes ready() true, then, when `sleepers` is not 0, changes word and
// notifies.
template <typename Ready>
void await(std::atomic<uint32_t> &word, std::atomic<int> &sleepers, Ready ready) {
  int pauses = 1;
  for (int i = 0; i < kBackOffsBeforeSleep; ++i) {
    if (ready()) return;
    for (int p = 0; p < pauses; ++p) cpu_relax();
    pauses = std::min(2 * pauses, kMostPauses);
  }
  ++sleepers;
  for (;;) {
    const uint32_t seen = word.load();
    if (ready()) break;
    word.wait(seen);
  }
  --sleepers;
}

// Every count published this way has one thread that changes it: a store does, and, unlike
// a read-modify-write, it does not stall that thread while readers poll the count.
void publish(std::atomic<uint32_t> &word, std::atomic<int> &sleepers) {
  word.store(word.load(std::memory_order_relaxed) + 1);
  if (sleepers.load() != 0) word.notify_all();
}

struct Result {
  double units_per_reader_per_s;
  double delivered_gb_per_s;
};
std::map<std::string, std::vector<Result>> g_results;

void record(benchmark::State &state, const std::string &name, double seconds, uint32_t units,
            int readers, uint32_t size) {
  const Result r = {units / seconds, double(units) * readers * size / seconds / 1e9};
  g_results[name].push_back(r);
  state.SetIterationTime(seconds);
  state.counters["units/s/reader"] = r.units_per_reader_per_s;
  state.counters["GB/s"] = r.delivered_gb_per_s;
  state.counters["units"] = units;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What the ring and the bare hand-over share: the writer's count of pushed units, which
// readers poll, and each reader's count of units consumed, on which the writer waits so
// that it never reuses the place of a unit some reader has not put back. Unit 1 first
// reaches every reader (the ring's readers place their cursors on it).
struct Followed {
  uint32_t size;
  uint32_t units;
  int readers;
  // Each on a cache line of its own: the writer changes the count with every unit, while
  // readers look at writer_sleepers after every unit.
  alignas(64) std::atomic<uint32_t> pushed{0};
  std::atomic<int> reader_sleepers{0};
  alignas(64) std::atomic<uint32_t> progress{0};
  std::atomic<int> writer_sleepers{0};
  struct alignas(64) Consumed {
    std::atomic<uint32_t> seq{0};
  } consumed[4];
  std::atomic<int> faults{0};
  uint32_t known_slowest = 0;  // the writer's

  uint32_t slowest() const {
    uint32_t least = UINT32_MAX;
    for (int r = 0; r < readers; ++r) least = std::min(least, consumed[r].seq.load());
    return least;
  }

  void await_room(uint32_t seq) {
    const uint32_t needed = seq == 1 ? 0 : std::max<int64_t>(1, int64_t(seq) - kDepth);
    if (known_slowest < needed) {
      await(progress, writer_sleepers, [&] { return (known_slowest = slowest()) >= needed; });
    }
  }

  void await_unit(uint32_t seq) {
    if (pushed.load() < seq) await(pushed, reader_sleepers, [&] { return pushed.load() >= seq; });
  }

  void consumed_by(int id, uint32_t seq) {
    consumed[id].seq.store(seq);
    if (writer_sleepers.load() != 0) {
      progress.fetch_add(1);
      progress.notify_all();
    }
  }
};

// The ring buffer: readers follow with get_next and put each unit back at once. With
// latencies, the writer times each unit from its reservation to the return of its push.
struct RingRun : Followed {
  ringbuffer *rb = nullptr;
  std::vector<double> *latencies_us = nullptr;

  void write(int core) {
    pin_to(core, "ring-writer");
    for (uint32_t seq = 1; seq <= units; ++seq) {
      await_room(seq);
      const auto start =
          latencies_us ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
      ringbuffer_space space;
      if (ringbuffer_get_empty_buffer(rb, size, &space) != 0) abort();
      memset(space.addr, static_cast<int>(seq & 0xFF), size);
      ringbuffer_push_unit(rb, &space);
      if (latencies_us) latencies_us->push_back(seconds_since(start) * 1e6);
      publish(pushed, reader_sleepers);
    }
  }

  void read(int id, ringbuffer_reader cursor, int core) {
    pin_to(core, "ring-reader");
    ringbuffer_unit unit;
    uint64_t sum = 0;
    for (uint32_t seq = 1; seq <= units; ++seq) {
      // The writer counts the units it has pushed: a reader polls that count and asks the
      // ring only for a unit that is there.
      await_unit(seq);
      const int result = seq == 1 ? ringbuffer_get_latest_unit(&cursor, &unit)
                                  : ringbuffer_get_next_unit(&cursor, &unit);
      if (result != 0) abort();
      if (cursor.seq != seq || unit.addr[0] != (seq & 0xFF)) ++faults;
      sum += read_all(unit.addr, unit.len);
      ringbuffer_put_unit(&cursor, &unit);
      consumed_by(id, seq);
    }
    benchmark::DoNotOptimize(sum);
    ringbuffer_detach(&cursor);
  }
};

// The limit: kDepth places, each with an atomic count of the readers reading it.
struct BareRun : Followed {
  Bytes *places = nullptr;
  struct alignas(64) Holds {
    std::atomic<uint32_t> count{0};
  } holds[kDepth];

  void write(int core) {
    pin_to(core, "bare-writer");
    for (uint32_t seq = 1; seq <= units; ++seq) {
      await_room(seq);
      const uint32_t place = seq % kDepth;
      if (holds[place].count.load(std::memory_order_acquire) != 0) abort();
      memset(places->data() + size_t(place) * size, static_cast<int>(seq & 0xFF), size);
      publish(pushed, reader_sleepers);
    }
  }

  void read(int id, int core) {
    pin_to(core, "bare-reader");
    uint64_t sum = 0;
    for (uint32_t seq = 1; seq <= units; ++seq) {
      await_unit(seq);
      const uint32_t place = seq % kDepth;
      holds[place].count.fetch_add(1, std::memory_order_acquire);
      const uint8_t *bytes = places->data() + size_t(place) * size;
      if (bytes[0] != (seq & 0xFF)) ++faults;
      sum += read_all(bytes, size);
      holds[place].count.fetch_sub(1, std::memory_order_release);
      consumed_by(id, seq);
    }
    benchmark::DoNotOptimize(sum);
  }
};

// One run of the ring; with latencies_us, the writer's times.
double run_ring(uint32_t size, int readers, std::vector<double> *latencies_us, int *faults) {
  static int32_t key = 5000;
  const std::vector<int> cores = usable_cores();
  RingRun run;
  run.size = size;
  run.units = units_for(size);
  run.readers = readers;
  run.latencies_us = latencies_us;
  if (latencies_us) latencies_us->reserve(run.units);
  run.rb = ringbuffer_create(++key, size * kDepth, kDepth);
  std::vector<std::thread> threads;
  for (int r = 0; r < readers; ++r) {
    ringbuffer_reader cursor;
    if (ringbuffer_attach(key, &cursor) != 0) abort();
    threads.emplace_back(&RingRun::read, &run, r, cursor, cores[r + 1]);
  }
  const auto start = std::chrono::steady_clock::now();
  std::thread writer(&RingRun::write, &run, cores[0]);
  writer.join();
  for (auto &t : threads) t.join();
  const double seconds = seconds_since(start);
  ringbuffer_destroy(run.rb);
  *faults = run.faults.load();
  return seconds;
}

void BM_Ring(benchmark::State &state, uint32_t size, int readers, const std::string &name) {
  if (!enough_cores(state, readers)) return;
  for (auto _ : state) {
    int faults;
    const double seconds = run_ring(size, readers, nullptr, &faults);
    if (faults != 0) state.SkipWithError("a reader got a wrong unit");
    record(state, name, seconds, units_for(size), readers, size);
  }
}

void BM_RingWriter(benchmark::State &state, uint32_t size, int readers) {
  if (!enough_cores(state, readers)) return;
  for (auto _ : state) {
    std::vector<double> latencies_us;
    int faults;
    state.SetIterationTime(run_ring(size, readers, &latencies_us, &faults));
    if (faults != 0) state.SkipWithError("a reader got a wrong unit");
    vexo::bench::report_percentiles(state, std::move(latencies_us));
  }
}

void BM_Bare(benchmark::State &state, uint32_t size, int readers, const std::string &name) {
  if (!enough_cores(state, readers)) return;
  const std::vector<int> cores = usable_cores();
  for (auto _ : state) {
    BareRun run;
    run.size = size;
    run.units = units_for(size);
    run.readers = readers;
    Bytes places(size_t(size) * kDepth);
    run.places = &places;
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) threads.emplace_back(&BareRun::read, &run, r, cores[r + 1]);
    const auto start = std::chrono::steady_clock::now();
    std::thread writer(&BareRun::write, &run, cores[0]);
    writer.join();
    for (auto &t : threads) t.join();
    const double seconds = seconds_since(start);
    if (run.faults.load() != 0) state.SkipWithError("a reader got a wrong unit");
    record(state, name, seconds, run.units, readers, size);
  }
}

// The copying queue: one bounded queue per reader; the writer copies each unit into every
// reader's queue, outside the lock, into a place it has claimed. Each side polls a count
// the other publishes, as the ring's readers poll the writer's count of pushed units.
struct alignas(64) Lane {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  uint32_t head = 0, tail = 0;  // guarded by lock
  Bytes *places = nullptr;
  std::atomic<uint32_t> published{0};  // the writer has added a unit
  std::atomic<uint32_t> freed{0};      // the reader has taken a unit out
  std::atomic<int> reader_sleepers{0};
  std::atomic<int> writer_sleepers{0};
};

struct QueueRun {
  uint32_t size;
  uint32_t units;
  int readers;
  Lane lanes[4];
  std::atomic<int> faults{0};

  void write(int core) {
    pin_to(core, "queue-writer");
    Bytes unit(size);
    for (uint32_t seq = 1; seq <= units; ++seq) {
      memset(unit.data(), static_cast<int>(seq & 0xFF), size);
      for (int r = 0; r < readers; ++r) {
        Lane &lane = lanes[r];
        // Units seq - kDepth and older must have been taken out.
        const auto room = [&] { return seq - 1 - lane.freed.load() < kDepth; };
        if (!room()) await(lane.freed, lane.writer_sleepers, room);
        pthread_mutex_lock(&lane.lock);
        const uint32_t place = lane.tail % kDepth;
        pthread_mutex_unlock(&lane.lock);
        memcpy(lane.places->data() + size_t(place) * size, unit.data(), size);
        pthread_mutex_lock(&lane.lock);
        ++lane.tail;
        pthread_mutex_unlock(&lane.lock);
        publish(lane.published, lane.reader_sleepers);
      }
    }
  }

  void read(int id, int core) {
    pin_to(core, "queue-reader");
    Lane &lane = lanes[id];
    uint64_t sum = 0;
    for (uint32_t seq = 1; seq <= units; ++seq) {
      const auto there = [&] { return lane.published.load() >= seq; };
      if (!there()) await(lane.published, lane.reader_sleepers, there);
      pthread_mutex_lock(&lane.lock);
      const uint32_t place = lane.head % kDepth;
      pthread_mutex_unlock(&lane.lock);
      const uint8_t *bytes = lane.places->data() + size_t(place) * size;
      if (bytes[0] != (seq & 0xFF)) ++faults;
      sum += read_all(bytes, size);
      pthread_mutex_lock(&lane.lock);
      ++lane.head;
      pthread_mutex_unlock(&lane.lock);
      publish(lane.freed, lane.writer_sleepers);
    }
    benchmark::DoNotOptimize(sum);
  }
};

void BM_Queue(benchmark::State &state, uint32_t size, int readers, const std::string &name) {
  if (!enough_cores(state, readers)) return;
  const std::vector<int> cores = usable_cores();
  for (auto _ : state) {
    QueueRun run;
    run.size = size;
    run.units = units_for(size);
    run.readers = readers;
    std::vector<Bytes *> places;
    for (int r = 0; r < readers; ++r) {
      places.push_back(new Bytes(size_t(size) * kDepth));
      run.lanes[r].places = places.back();
    }
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) threads.emplace_back(&QueueRun::read, &run, r, cores[r + 1]);
    const auto start = std::chrono::steady_clock::now();
    std::thread writer(&QueueRun::write, &run, cores[0]);
    writer.join();
    for (auto &t : threads) t.join();
    const double seconds = seconds_since(start);
    for (Bytes *p : places) delete p;
    if (run.faults.load() != 0) state.SkipWithError("a reader got a wrong unit");
    record(state, name, seconds, run.units, readers, size);
  }
}

// memcpy of units from one hot unit into an area as large as the ring's, one thread: the
// queue writer's copy without any hand-over.
void BM_Memcpy(benchmark::State &state, uint32_t size, const std::string &name) {
  const uint32_t units = units_for(size);
  Bytes from(size), to(size_t(size) * kDepth);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t u = 0; u < units; ++u) {
      const size_t at = size_t(u % kDepth) * size;
      memcpy(to.data() + at, from.data(), size);
      benchmark::ClobberMemory();
    }
    record(state, name, seconds_since(start), units, 1, size);
  }
}

std::string size_name(uint32_t size) {
  return size >= 1024 ? std::to_string(size / 1024) + "KiB" : std::to_string(size) + "B";
}

Result median(std::vector<Result> runs) {
  auto mid = [&](auto field) {
    std::vector<double> values;
    for (const auto &r : runs) values.push_back(r.*field);
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
  };
  return {mid(&Result::units_per_reader_per_s), mid(&Result::delivered_gb_per_s)};
}

void print_summary() {
  printf("\nMedians of %d runs; delivered GB/s counts every byte every reader received.\n",
         kRepetitions);
  printf("%-7s %-7s %14s %10s %10s %10s %8s %8s %12s\n", "unit", "readers", "ring units/s",
         "ring GB/s", "queue GB/s", "bare GB/s", "ring/q", "ring/bare", "memcpy GB/s");
  for (uint32_t size : kSizes) {
    const std::string unit = size_name(size);
    if (!g_results.count("memcpy/" + unit)) continue;
    const Result copy = median(g_results["memcpy/" + unit]);
    for (int readers : kReaderCounts) {
      const std::string tail = unit + "/readers:" + std::to_string(readers);
      if (!g_results.count("ring/" + tail) || !g_results.count("queue/" + tail) ||
          !g_results.count("bare/" + tail)) {
        continue;
      }
      const Result ring = median(g_results["ring/" + tail]);
      const Result queue = median(g_results["queue/" + tail]);
      const Result bare = median(g_results["bare/" + tail]);
      printf("%-7s %-7d %14.0f %10.2f %10.2f %10.2f %8.2f %8.2f %12.2f\n", unit.c_str(), readers,
             ring.units_per_reader_per_s, ring.delivered_gb_per_s, queue.delivered_gb_per_s,
             bare.delivered_gb_per_s, ring.delivered_gb_per_s / queue.delivered_gb_per_s,
             ring.delivered_gb_per_s / bare.delivered_gb_per_s, copy.delivered_gb_per_s);
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  for (uint32_t size : kSizes) {
    const std::string unit = size_name(size);
    for (int readers : kReaderCounts) {
      const std::string tail = unit + "/readers:" + std::to_string(readers);
      for (const char *design : {"ring/", "queue/", "bare/"}) {
        const std::string name = design + tail;
        auto *b = design[0] == 'r'
                      ? benchmark::RegisterBenchmark(name.c_str(), BM_Ring, size, readers, name)
                  : design[0] == 'q'
                      ? benchmark::RegisterBenchmark(name.c_str(), BM_Queue, size, readers, name)
                      : benchmark::RegisterBenchmark(name.c_str(), BM_Bare, size, readers, name);
        b->UseManualTime()->Iterations(1)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);
      }
    }
    const std::string name = "memcpy/" + unit;
    benchmark::RegisterBenchmark(name.c_str(), BM_Memcpy, size, name)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(kRepetitions)
        ->Unit(benchmark::kMillisecond);
  }
  for (int readers : {0, 4}) {
    const std::string name = "writer/64B/readers:" + std::to_string(readers);
    benchmark::RegisterBenchmark(name.c_str(), BM_RingWriter, 64u, readers)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(kRepetitions)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  return 0;
}
