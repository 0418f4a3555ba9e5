// bench/audio_bench.cpp: doubling 8 kHz speech-band audio to 16 kHz, ours against
// libspeexdsp's resampler at quality 0, on the same samples in 20 ms blocks.

#include <speex/speex_resampler.h>
#include <string.h>

#include <cmath>
#include <random>
#include <vector>

#include <vexo/audio.h>

#include "bench/ratio_reporter.h"

namespace {

constexpr int kBlock = 160;  // 20 ms at 8 kHz
constexpr int kBlocks = 50;  // one second

// A second of tones and noise at a speech level.
std::vector<int16_t> input() {
  // The fixed seed gives both benchmarks the same noise, though each calls input() for itself.
  std::mt19937 random(1);
  std::vector<int16_t> samples(kBlock * kBlocks);
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / 8000.0;
    // The noise is made a double before 1000 is taken off, as the unsigned value would wrap below
    // zero. It spans -1000 to 1000, so the peak stays within 6000 + 3000 + 1000 = 10000 and the
    // cast to int16_t fits.
    const double v = 6000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 1870 * t) +
                     static_cast<double>(random() % 2001) - 1000;
    samples[i] = static_cast<int16_t>(v);
  }
  return samples;
}

void DoubleVexo(benchmark::State &state) {
  const std::vector<int16_t> samples = input();
  // Room for the doubled block: 320 bytes go in and 640 come out in the same memory.
  std::vector<int16_t> work(2 * kBlock);
  pcm_upsample_state filter;
  // Zeroed once, then carried across blocks and iterations, so the filter sees one continuous
  // stream.
  audio_pcm_double_upsample_init(&filter, sizeof filter);
  for (auto _ : state) {
    for (int block = 0; block < kBlocks; ++block) {
      // The conversion is in place: each block is first put into the work buffer.
      memcpy(work.data(), samples.data() + block * kBlock, kBlock * sizeof(int16_t));
      // The length is in bytes, not samples: 160 samples are 320.
      audio_pcm_double_upsample(work.data(), kBlock * 2, &filter);
      benchmark::ClobberMemory();
    }
  }
  // Counts input samples, 8000 an iteration, in both benchmarks, so the rates compare directly.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlock * kBlocks);
}

void DoubleSpeex(benchmark::State &state) {
  const std::vector<int16_t> samples = input();
  std::vector<int16_t> out(2 * kBlock + 16);
  int error = 0;
  SpeexResamplerState *resampler = speex_resampler_init(1, 8000, 16000, 0, &error);
  for (auto _ : state) {
    for (int block = 0; block < kBlocks; ++block) {
      // Both lengths are in samples and the call overwrites them with what it read and wrote, so
      // they are set again for each block.
      spx_uint32_t in_length = kBlock;
      spx_uint32_t out_length = static_cast<spx_uint32_t>(out.size());
      speex_resampler_process_int(resampler, 0, samples.data() + block * kBlock, &in_length,
                                  out.data(), &out_length);
      benchmark::ClobberMemory();
    }
  }
  speex_resampler_destroy(resampler);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlock * kBlocks);
}

}  // namespace

BENCHMARK(DoubleVexo)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(DoubleSpeex)->Repetitions(7)->ReportAggregatesOnly(true);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::AddCustomContext("compiler", vexo::bench::compiler());
  vexo::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_table("million input samples/s", 1e6,
                       {{"doubling vs speexdsp q0, 8 -> 16 kHz", "DoubleVexo", "DoubleSpeex"}});
  benchmark::Shutdown();
  return 0;
}
