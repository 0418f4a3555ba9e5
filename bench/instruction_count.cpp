// bench/instruction_count.cpp: the work whose instructions callgrind counts, one kind per
// run: `instruction_count WHAT` with WHAT one of checksum, checksum16, crc16, crc16table,
// double, speex, or one of the ring hand-over cases of bench/ring_handover_count.h. Only
// the measured loop is instrumented (callgrind --instr-atstart=no). It prints the number
// of units (bytes, input samples or handed-over units) the loop processed.

#include <speex/speex_resampler.h>
#include <stdio.h>
#include <string.h>
#include <valgrind/callgrind.h>

#include <random>
#include <string>
#include <vector>

#include <vexo/audio.h>
#include <vexo/bytes.h>

#include "bench/byte_references.h"
#include "bench/ring_handover_count.h"

namespace {

constexpr int kRounds = 20;
constexpr size_t kBytes = 65536;
constexpr int kBlock = 160;
constexpr int kBlocks = 200;

using vexo::bench::checksum_16bit;
using vexo::bench::crc16_byte_table;

}  // namespace

int main(int argc, char **argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  std::mt19937 random(3);
  std::vector<unsigned char> bytes(kBytes);
  for (auto &byte : bytes) byte = static_cast<unsigned char>(random());
  std::vector<int16_t> samples(kBlock * kBlocks);
  for (auto &sample : samples) sample = static_cast<int16_t>(random() % 20001 - 10000);
  vexo::bench::byte_table();  // built before anything is counted
  std::vector<int16_t> work(2 * kBlock + 16);
  pcm_upsample_state filter = {};
  int error = 0;
  SpeexResamplerState *resampler = speex_resampler_init(1, 8000, 16000, 0, &error);
  volatile unsigned sink = 0;
  long units = 0;

  CALLGRIND_START_INSTRUMENTATION;
  if (what == "checksum" || what == "checksum16" || what == "crc16" || what == "crc16table") {
    for (int round = 0; round < kRounds; ++round) {
      if (what == "checksum") sink = sink + checksum(bytes.data(), kBytes);
      if (what == "checksum16") sink = sink + checksum_16bit(bytes.data(), kBytes);
      if (what == "crc16") sink = sink + crc16(bytes.data(), kBytes);
      if (what == "crc16table") sink = sink + crc16_byte_table(bytes.data(), kBytes);
    }
    units = kRounds * static_cast<long>(kBytes);
  } else if (what == "double" || what == "speex") {
    for (int block = 0; block < kBlocks; ++block) {
      if (what == "double") {
        memcpy(work.data(), samples.data() + block * kBlock, kBlock * sizeof(int16_t));
        audio_pcm_double_upsample(work.data(), 2 * kBlock, &filter);
      } else {
        spx_uint32_t in_length = kBlock, out_length = static_cast<spx_uint32_t>(work.size());
        speex_resampler_process_int(resampler, 0, samples.data() + block * kBlock, &in_length,
                                    work.data(), &out_length);
      }
    }
    units = static_cast<long>(kBlock) * kBlocks;
  } else if (vexo::bench::is_handover_case(what)) {
    units = vexo::bench::count_handover(what);
  } else {
    fprintf(stderr, "usage: instruction_count checksum|checksum16|crc16|crc16table|double|speex\n");
    return 2;
  }
  CALLGRIND_STOP_INSTRUMENTATION;
  speex_resampler_destroy(resampler);
  printf("%ld\n", units);
  return 0;
}
