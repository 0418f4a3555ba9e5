// bench/bytes_bench.cpp: crc16 against a byte-at-a-time table, checksum against a 16-bit
// loop, both beside memcpy and a read-only vector sum on the same data. Every pair is
// checked for identical results before anything is timed.
//
// The buffers start on pages of their own, as the large buffers a program copies do: a
// copy between two buffers a few bytes apart within their pages takes a slow path in the
// C library's memcpy (the loads alias the stores), which no real copy of 64 KiB meets.

#include <stdlib.h>
#include <string.h>

#include <random>

#include <vexo/bytes.h>

#include "bench/byte_references.h"
#include "bench/ratio_reporter.h"

namespace {

// Random bytes in a buffer of its own that starts on a page.
class PageBuffer {
 public:
  explicit PageBuffer(size_t size)
      : size_(size), data_(static_cast<unsigned char *>(aligned_alloc(kPage, rounded(size)))) {
    if (data_ == nullptr) abort();
    std::mt19937 random(42);
    for (size_t i = 0; i < size_; ++i) data_[i] = static_cast<unsigned char>(random());
  }
  PageBuffer(const PageBuffer &) = delete;
  PageBuffer &operator=(const PageBuffer &) = delete;
  ~PageBuffer() { free(data_); }
  unsigned char *data() const { return data_; }
  size_t size() const { return size_; }

 private:
  static constexpr size_t kPage = 4096;
  static size_t rounded(size_t size) { return (size + kPage - 1) / kPage * kPage + kPage; }
  size_t size_;
  unsigned char *data_;
};

using vexo::bench::checksum_16bit;
using vexo::bench::crc16_byte_table;
using vexo::bench::vector_sum;

template <typename Work>
void run(benchmark::State &state, Work work) {
  const PageBuffer data(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(work(data.data(), data.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Crc16Vexo(benchmark::State &state) {
  run(state, [](const unsigned char *p, size_t n) { return crc16(p, static_cast<int>(n)); });
}
void Crc16ByteTable(benchmark::State &state) { run(state, crc16_byte_table); }
void ChecksumVexo(benchmark::State &state) {
  run(state,
      [](const unsigned char *p, size_t n) { return checksum(p, static_cast<unsigned>(n)); });
}
void Checksum16Bit(benchmark::State &state) { run(state, checksum_16bit); }
void VectorSum(benchmark::State &state) { run(state, vector_sum); }
void Memcpy(benchmark::State &state) {
  const PageBuffer data(static_cast<size_t>(state.range(0)));
  const PageBuffer copy(data.size());
  for (auto _ : state) {
    memcpy(copy.data(), data.data(), data.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void check_identical_results() {
  for (size_t size : {0u, 1u, 7u, 9u, 1500u, 1501u, 65536u}) {
    const PageBuffer data(size);
    if (size > 0 &&
        crc16(data.data(), static_cast<int>(size)) != crc16_byte_table(data.data(), size)) {
      fprintf(stderr, "crc16 differs from the byte table at %zu bytes\n", size);
      exit(1);
    }
    if (checksum(data.data(), static_cast<unsigned>(size)) != checksum_16bit(data.data(), size)) {
      fprintf(stderr, "checksum differs from the 16-bit loop at %zu bytes\n", size);
      exit(1);
    }
  }
}

}  // namespace

#define VEXO_SIZES ->Arg(1500)->Arg(65536)->Repetitions(7)->ReportAggregatesOnly(true)
BENCHMARK(Crc16Vexo) VEXO_SIZES;
BENCHMARK(Crc16ByteTable) VEXO_SIZES;
BENCHMARK(ChecksumVexo) VEXO_SIZES;
BENCHMARK(Checksum16Bit) VEXO_SIZES;
BENCHMARK(VectorSum) VEXO_SIZES;
BENCHMARK(Memcpy) VEXO_SIZES;

int main(int argc, char **argv) {
  check_identical_results();
  benchmark::Initialize(&argc, argv);
  benchmark::AddCustomContext("compiler", vexo::bench::compiler());
  vexo::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_table(
      "MB/s", 1e6,
      {{"crc16 vs byte table, 1500 B", "Crc16Vexo/1500", "Crc16ByteTable/1500"},
       {"crc16 vs byte table, 64 KiB", "Crc16Vexo/65536", "Crc16ByteTable/65536"},
       {"checksum vs 16-bit loop, 1500 B", "ChecksumVexo/1500", "Checksum16Bit/1500"},
       {"checksum vs 16-bit loop, 64 KiB", "ChecksumVexo/65536", "Checksum16Bit/65536"},
       {"crc16 vs memcpy, 64 KiB", "Crc16Vexo/65536", "Memcpy/65536"},
       {"checksum vs memcpy, 1500 B", "ChecksumVexo/1500", "Memcpy/1500"},
       {"checksum vs memcpy, 64 KiB", "ChecksumVexo/65536", "Memcpy/65536"},
       {"checksum vs vector sum, 1500 B", "ChecksumVexo/1500", "VectorSum/1500"},
       {"checksum vs vector sum, 64 KiB", "ChecksumVexo/65536", "VectorSum/65536"}});
  benchmark::Shutdown();
  return 0;
}
