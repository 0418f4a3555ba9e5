// bench/bytes_bench.cpp: crc16 against a byte-at-a-time table, checksum against a 16-bit
// loop, both beside memcpy on the same buffers. Every pair is checked for identical
// results before anything is timed.

#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

#include <vexo/bytes.h>

#include "bench/byte_references.h"
#include "bench/ratio_reporter.h"

namespace {

std::vector<unsigned char> buffer(size_t size) {
  // The fixed seed makes every buffer of one size identical, so each routine and its reference
  // work on the same bytes.
  std::mt19937 random(42);
  std::vector<unsigned char> data(size);
  for (auto &byte : data) byte = static_cast<unsigned char>(random());
  return data;
}

using vexo::bench::checksum_16bit;
using vexo::bench::crc16_byte_table;

// Times work(pointer, length) on a buffer filled before the loop starts. DoNotOptimize keeps the
// result in use, without which the compiler could drop the call.
template <typename Work>
void run(benchmark::State &state, Work work) {
  const auto data = buffer(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(work(data.data(), data.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Crc16Vexo(benchmark::State &state) {
  // The lambda narrows size_t to the int crc16 takes; the largest registered size, 65536, fits.
  run(state, [](const unsigned char *p, size_t n) { return crc16(p, static_cast<int>(n)); });
}
void Crc16ByteTable(benchmark::State &state) { run(state, crc16_byte_table); }
void ChecksumVexo(benchmark::State &state) {
  run(state,
      [](const unsigned char *p, size_t n) { return checksum(p, static_cast<unsigned>(n)); });
}
void Checksum16Bit(benchmark::State &state) { run(state, checksum_16bit); }
void Memcpy(benchmark::State &state) {
  const auto data = buffer(static_cast<size_t>(state.range(0)));
  std::vector<unsigned char> copy(data.size());
  for (auto _ : state) {
    memcpy(copy.data(), data.data(), data.size());
    // Makes the copied bytes count as read; otherwise the compiler could remove a memcpy whose
    // target nobody uses.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void check_identical_results() {
  // 1500 and 65536 are the timed sizes; the odd ones reach the last-byte branch of checksum_16bit.
  for (size_t size : {0u, 1u, 7u, 9u, 1500u, 1501u, 65536u}) {
    const auto data = buffer(size);
    // The empty buffer is left to the checksum, whose reference returns 0xFFFF for it, the
    // complement of a zero sum.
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

// Each Arg adds its value to the benchmark's name, as in Crc16Vexo/1500, and the rows given to
// print_table in main use these full names.
#define VEXO_SIZES ->Arg(1500)->Arg(65536)->Repetitions(7)->ReportAggregatesOnly(true)
BENCHMARK(Crc16Vexo) VEXO_SIZES;
BENCHMARK(Crc16ByteTable) VEXO_SIZES;
BENCHMARK(ChecksumVexo) VEXO_SIZES;
BENCHMARK(Checksum16Bit) VEXO_SIZES;
BENCHMARK(Memcpy) VEXO_SIZES;

int main(int argc, char **argv) {
  // A mismatch ends the program with status 1, so no ratio is printed for routines that compute
  // different things.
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
       {"checksum vs memcpy, 64 KiB", "ChecksumVexo/65536", "Memcpy/65536"}});
  benchmark::Shutdown();
  return 0;
}
