// bench/instruction_count.cpp: the work whose instructions callgrind counts, one kind per
// run: `instruction_count WHAT` with WHAT one of checksum, checksum16, crc16, crc16table,
// double, speex, timeradd, uvtimer, a converter (KEY[-ascii][-iconv], KEY one of the keys
// of bench/charset_passes.h: ours or glibc iconv, on the Chinese or the ASCII text), or one
// of the ring hand-over cases of bench/ring_handover_count.h. Only the measured loop is
// instrumented (callgrind --instr-atstart=no). It prints the number of units (bytes, input
// samples, timers added or handed-over units) the loop processed. The timer cases add
// timers to a loop or a libuv loop that already holds 10,000, and never run it.

#include <speex/speex_resampler.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <uv.h>
#include <valgrind/callgrind.h>

#include <random>
#include <string>
#include <vector>

#include <vexo/audio.h>
#include <vexo/bytes.h>
#include <vexo/inet.h>

#include "bench/byte_references.h"
#include "bench/charset_passes.h"
#include "bench/ring_handover_count.h"

namespace {

constexpr int kRounds = 20;
constexpr size_t kBytes = 65536;
constexpr int kBlock = 160;
constexpr int kBlocks = 200;
constexpr int kHeldTimers = 10000;
constexpr int kAddedTimers = 1000;

using vexo::bench::checksum_16bit;
using vexo::bench::crc16_byte_table;

void never_called(void *) {}

// Adds kAddedTimers one-shot timers of an hour to a loop holding kHeldTimers, counting only
// the adds.
long count_timer_adds() {
  inet_init();
  for (int i = 0; i < kHeldTimers; ++i) {
    inet_add_timer(never_called, nullptr, 3600, INET_TIMER_ONESHOT);
  }
  CALLGRIND_START_INSTRUMENTATION;
  for (int i = 0; i < kAddedTimers; ++i) {
    inet_add_timer(never_called, nullptr, 3600, INET_TIMER_ONESHOT);
  }
  CALLGRIND_STOP_INSTRUMENTATION;
  char wakeup_path[32];
  snprintf(wakeup_path, sizeof wakeup_path, "/tmp/inet_triger_%d", getpid());
  unlink(wakeup_path);  // the loop's wake-up socket, bound by inet_init
  return kAddedTimers;
}

// The same with libuv: each added timer is initialised and started, as one add of ours.
long count_uv_timer_adds() {
  static uv_loop_t loop;
  uv_loop_init(&loop);
  static uv_timer_t timers[kHeldTimers + kAddedTimers];
  for (int i = 0; i < kHeldTimers; ++i) {
    uv_timer_init(&loop, &timers[i]);
    uv_timer_start(
        &timers[i], [](uv_timer_t *) {}, 3600 * 1000, 0);
  }
  CALLGRIND_START_INSTRUMENTATION;
  for (int i = kHeldTimers; i < kHeldTimers + kAddedTimers; ++i) {
    uv_timer_init(&loop, &timers[i]);
    uv_timer_start(
        &timers[i], [](uv_timer_t *) {}, 3600 * 1000, 0);
  }
  CALLGRIND_STOP_INSTRUMENTATION;
  return kAddedTimers;
}

// The conversion named by what, or nullptr: its direction, text and converter.
struct Conversion {
  const vexo::bench::Direction *direction;
  bool chinese;
  bool iconv;
};

bool find_conversion(std::string what, Conversion *found) {
  auto strip = [&](const std::string &suffix) {
    if (what.size() <= suffix.size() ||
        what.compare(what.size() - suffix.size(), suffix.size(), suffix) != 0) {
      return false;
    }
    what.resize(what.size() - suffix.size());
    return true;
  };
  found->iconv = strip("-iconv");
  found->chinese = !strip("-ascii");
  for (const auto &direction : vexo::bench::kDirections) {
    if (what == direction.key) {
      found->direction = &direction;
      return true;
    }
  }
  return false;
}

// A warm-up pass (iconv sets up its steps on its first call), then kConversionPasses
// counted ones; the units are input bytes.
long count_conversion(const Conversion &c) {
  constexpr int kConversionPasses = 4;
  const vexo::bench::Text &text = vexo::bench::text_of(c.chinese);
  const vexo::bench::IconvPeer peer(c.direction->from, c.direction->to);
  std::vector<char> out(vexo::bench::kScratchBytes);
  auto pass = [&] {
    return c.iconv ? c.direction->peer(text, peer.get(), out.data())
                   : c.direction->ours(text, out.data());
  };
  volatile size_t sink = pass();
  CALLGRIND_START_INSTRUMENTATION;
  for (int i = 0; i < kConversionPasses; ++i) sink = sink + pass();
  CALLGRIND_STOP_INSTRUMENTATION;
  return kConversionPasses * static_cast<long>(c.direction->input_bytes(text));
}

}  // namespace

int main(int argc, char **argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "timeradd" || what == "uvtimer") {
    printf("%ld\n", what == "timeradd" ? count_timer_adds() : count_uv_timer_adds());
    return 0;
  }
  Conversion conversion;
  if (find_conversion(what, &conversion)) {
    printf("%ld\n", count_conversion(conversion));
    return 0;
  }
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
    fprintf(stderr,
            "usage: instruction_count checksum|checksum16|crc16|crc16table|double|speex|"
            "timeradd|uvtimer|ring64|ring1024|queue64|"
            "KEY[-ascii][-iconv] with KEY utf8-ucs2|ucs2-utf8|gb2312-ucs2|ucs2-gb2312\n");
    return 2;
  }
  CALLGRIND_STOP_INSTRUMENTATION;
  speex_resampler_destroy(resampler);
  printf("%ld\n", units);
  return 0;
}
